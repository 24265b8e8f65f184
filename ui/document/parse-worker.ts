/**
 * Parses documents off the page's thread. The page sends the text and gets
 * back unsanitised HTML in pieces of whole blocks: first the pieces that
 * cover the reading place, then the rest in batches. Sanitising and
 * inserting stay on the page, which has the DOM.
 */
import { grammarsToLoad, parseDocument, pieceCount } from "./converter";
import { ensureLanguages } from "./highlight-languages";
import { BATCH_HTML_CHARS, type ParseCancel, type ParseReply, type ParseRequest, planFirstBatch } from "./parse-protocol";
import type { Translate } from "./translate";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ParseRequest | ParseCancel>) => void) | null;
  postMessage(message: ParseReply): void;
};

/** Requests the page no longer wants; each stops at its next batch. */
const cancelled = new Set<number>();

// Requests run side by side (both panes may show a big document): each
// yields between batches, so their batches take turns.
scope.onmessage = (event) => {
  const message = event.data;
  if ("cancel" in message) {
    cancelled.add(message.cancel);
    return;
  }
  run(message)
    .catch((error: unknown) => {
      scope.postMessage({ id: message.id, kind: "failed", error: error instanceof Error ? error.message : String(error) });
    })
    .finally(() => cancelled.delete(message.id));
};

const yieldToMessages = () => new Promise((resolve) => setTimeout(resolve, 0));

async function run(request: ParseRequest): Promise<void> {
  const { texts } = request;
  const translate = ((key: string) => texts[key] ?? key) as Translate;
  const parsed = parseDocument(request.markdown, translate, request.marks);
  const count = pieceCount(parsed);
  await ensureLanguages(grammarsToLoad(parsed.fenceLanguages));
  if (cancelled.has(request.id)) return;
  const html: (string | undefined)[] = [];
  const pieceHtml = (i: number) => (html[i] ??= parsed.renderPieces(i, i + 1)[0]?.html ?? "");
  const [from, to] = planFirstBatch(parsed.pieceLines, request.target, (i) => pieceHtml(i).length);
  const first: string[] = [];
  for (let i = from; i < to; i++) first.push(pieceHtml(i));
  scope.postMessage({ id: request.id, kind: "first", count, from, pieces: first });
  // The rest: below the reading place first, where reading goes on, then above.
  for (const [start, end] of [
    [to, count],
    [0, from],
  ] as const) {
    let batchStart = start;
    let batch: string[] = [];
    let size = 0;
    for (let i = start; i < end; i++) {
      const piece = pieceHtml(i);
      html[i] = undefined;
      batch.push(piece);
      size += piece.length;
      if (size < BATCH_HTML_CHARS && i + 1 < end) continue;
      scope.postMessage({ id: request.id, kind: "more", from: batchStart, pieces: batch });
      batchStart = i + 1;
      batch = [];
      size = 0;
      await yieldToMessages();
      if (cancelled.has(request.id)) return;
    }
  }
  scope.postMessage({ id: request.id, kind: "done" });
}
