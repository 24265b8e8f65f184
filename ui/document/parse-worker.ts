/**
 * Parses documents off the page's thread. The page sends the text and gets
 * back unsanitised HTML in pieces of whole blocks: first the pieces that
 * cover the reading place, then the rest in batches. Sanitising and
 * inserting stay on the page, which has the DOM.
 */
import { grammarsToLoad, parseDocument, pieceCount } from "./converter";
import { ensureLanguages } from "./highlight-languages";
import { BATCH_HTML_CHARS, type ParseReply, type ParseRequest, planFirstBatch } from "./parse-protocol";
import type { Translate } from "./translate";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
  postMessage(message: ParseReply): void;
};

/** The newest request; an older one still running stops at its next batch. */
let latest = 0;

scope.onmessage = (event) => {
  const request = event.data;
  latest = request.id;
  run(request).catch((error: unknown) => {
    scope.postMessage({ id: request.id, kind: "failed", error: error instanceof Error ? error.message : String(error) });
  });
};

const yieldToMessages = () => new Promise((resolve) => setTimeout(resolve, 0));

async function run(request: ParseRequest): Promise<void> {
  const { texts } = request;
  const translate = ((key: string) => texts[key] ?? key) as Translate;
  const parsed = parseDocument(request.markdown, translate, request.marks);
  const count = pieceCount(parsed);
  await ensureLanguages(grammarsToLoad(parsed.fenceLanguages));
  if (latest !== request.id) return;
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
      if (latest !== request.id) return;
    }
  }
  scope.postMessage({ id: request.id, kind: "done" });
}
