/**
 * One parse request answered in pieces: the pieces at the reading place
 * first, then the rest below, then the rest above, in batches. Runs in the
 * parse worker, and on the page where there is no worker; needs no DOM.
 */
import { grammarsToLoad, parseDocument, pieceCount } from "./converter";
import type { ParseMemo } from "./incremental-parse";
import { ensureLanguages } from "./highlight-languages";
import { BATCH_HTML_CHARS, type ParseReply, type ParseRequest, planFirstBatch } from "./parse-protocol";
import { fractionLine } from "./scroll-model";
import type { Translate } from "./translate";

const yieldToMessages = () => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * How long a job works before it lets other tasks run (a cancel from the
 * page, another request's batch). Not after every batch: a worker's timers
 * nested this deep wait some milliseconds each, and a big document that is
 * mostly known from its last parse has dozens of batches made in no time.
 */
const WORK_MS = 20;

/**
 * Answers `request` through `post`, yielding between batches so that other
 * requests and messages get their turn; stops when `isCancelled` says so.
 * A failure rejects, and the caller reports it. With a `memo`, a text that
 * is an edit of one parsed before is parsed again only where it changed.
 */
export async function runParseJob(
  request: ParseRequest,
  post: (message: ParseReply) => void,
  isCancelled: () => boolean,
  memo?: ParseMemo,
): Promise<void> {
  const { texts } = request;
  const translate = ((key: string) => texts[key] ?? key) as Translate;
  // The pieces at the reading place need their own inline rules only: the
  // rest get theirs as they are rendered, after the first pieces are sent.
  const parsed = parseDocument(request.markdown, translate, request.marks, memo, true, request.document);
  const count = pieceCount(parsed);
  await ensureLanguages(grammarsToLoad(parsed.fenceLanguages));
  if (isCancelled()) return;
  const html: (string | undefined)[] = [];
  const pieceHtml = (i: number) => (html[i] ??= parsed.renderPieces(i, i + 1)[0]?.html ?? "");
  // A place known only by its fraction is taken at the line the fraction
  // names, where the page will hold the view until the whole is in.
  const { target } = request;
  const place = target.line === null && !target.atTop && !target.atTail ? { ...target, line: fractionLine(target.ratio, request.markdown) } : target;
  const [from, to] = planFirstBatch(parsed.pieceLines, place, (i) => pieceHtml(i).length);
  const first: string[] = [];
  for (let i = from; i < to; i++) first.push(pieceHtml(i));
  post({ id: request.id, kind: "first", count, from, pieces: first });
  let worked = performance.now();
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
      post({ id: request.id, kind: "more", from: batchStart, pieces: batch });
      batchStart = i + 1;
      batch = [];
      size = 0;
      if (performance.now() - worked < WORK_MS) continue;
      await yieldToMessages();
      worked = performance.now();
      if (isCancelled()) return;
    }
  }
  post({ id: request.id, kind: "done" });
}

/** The text of a failure, for a "failed" reply. */
export function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
