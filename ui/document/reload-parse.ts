/**
 * A document shown in one pass is parsed whole again on every reload, and
 * a tool that rewrites a file mostly changes a little of it. A memo of the
 * last parses keeps what did not change (the tokens of each chunk, the
 * HTML of each run, highlighted code), so that a reload parses and
 * highlights only what changed. The memo is made when the page is idle
 * after its first document, not during start-up, and that document is
 * parsed into it then, so that even its first reload finds it.
 */
import { createParseMemo, parseDocument, pieceCount } from "./converter";
import type { ParseMemo } from "./incremental-parse";
import type { OwnMarks } from "./sanitize";
import type { Translate } from "./translate";

/**
 * Chunks of about this size: a README of a few hundred lines is cut into
 * a handful, so an edit in one of them leaves the rest as they were.
 */
const CHUNK_CHARS = 1_000;
/** Documents up to this size are parsed into the memo while the page is idle: a task of a few milliseconds. */
export const PRIME_LIMIT_CHARS = 40_000;
/** How long after a document is shown the memo is made: start-up and the first paint come first. */
const IDLE_DELAY_MS = 500;

type Shown = { content: string; translate: Translate; marks: OwnMarks };

let memo: ParseMemo | null = null;
let waiting: ReturnType<typeof setTimeout> | null = null;
/** What the last one-pass render says is shown, asked once the page is idle. */
let shownLast: (() => Shown | null) | null = null;

/** The memo for one-pass renders, or null while it is not made yet. */
export function reloadMemo(): ParseMemo | null {
  return memo;
}

/**
 * Makes the memo a little later if it is not made yet, and parses into it
 * what `shown` then says is shown (null: nothing to parse, or it changed);
 * the last render's `shown` is the one asked.
 */
export function prepareReloadMemo(shown: () => Shown | null): void {
  if (memo) return;
  shownLast = shown;
  if (waiting !== null) return;
  waiting = setTimeout(() => {
    waiting = null;
    memo ??= createParseMemo({ chunkChars: CHUNK_CHARS, spread: 4, minChars: 0 });
    const now = shownLast?.() ?? null;
    shownLast = null;
    if (!now || now.content.length > PRIME_LIMIT_CHARS) return;
    const parsed = parseDocument(now.content, now.translate, now.marks, memo);
    parsed.renderPieces(0, pieceCount(parsed));
  }, IDLE_DELAY_MS);
}

/** Forgets the memo (for tests). */
export function resetReloadMemo(): void {
  if (waiting !== null) clearTimeout(waiting);
  waiting = null;
  shownLast = null;
  memo = null;
}
