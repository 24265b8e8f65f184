/**
 * A document shown in one pass is parsed whole again on every reload, and
 * a tool that rewrites a file mostly changes a little of it. A memo of the
 * last parses keeps what did not change (the tokens of each chunk, the
 * HTML of each run, highlighted code), so that a reload parses and
 * highlights only what changed. The memo is made once the page has been
 * quiet for a while after showing a document, not during start-up, and
 * that document is parsed into it then, so that even its first reload
 * finds it; every later one-pass render parses through it.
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
/** How long after the last document was shown the memo is made: start-up and the first paint come first. */
const IDLE_DELAY_MS = 500;
/**
 * ...but documents shown again and again (a tool rewriting a file several
 * times a second) put it off no longer than this: they are what it is for.
 */
const LONGEST_WAIT_MS = 2_000;

type Shown = { content: string; translate: Translate; marks: OwnMarks };

let memo: ParseMemo | null = null;
let waiting: ReturnType<typeof setTimeout> | null = null;
/** When the wait under way began. */
let firstAsked = 0;
/** What the last one-pass render says is shown, asked once the page is idle. */
let shownLast: (() => Shown | null) | null = null;

/** The memo for one-pass renders, or null while it is not made yet. */
export function reloadMemo(): ParseMemo | null {
  return memo;
}

/**
 * Makes the memo once the page has been quiet for a while after the last
 * document it showed, and parses into it what `shown` then says is shown
 * (null: nothing to parse, or it changed); the last render's `shown` is the
 * one asked. The converters are made in one task and the document parsed
 * in the next, so neither holds the page for the sum.
 */
export function prepareReloadMemo(shown: () => Shown | null): void {
  if (memo) return;
  shownLast = shown;
  const now = Date.now();
  if (waiting === null) firstAsked = now;
  else if (now - firstAsked >= LONGEST_WAIT_MS) return;
  else clearTimeout(waiting);
  waiting = setTimeout(() => {
    memo = createParseMemo({ chunkChars: CHUNK_CHARS, spread: 4, minChars: 0 });
    waiting = setTimeout(() => {
      waiting = null;
      const now = shownLast?.() ?? null;
      shownLast = null;
      if (!now || now.content.length > PRIME_LIMIT_CHARS || !memo) return;
      const parsed = parseDocument(now.content, now.translate, now.marks, memo);
      parsed.renderPieces(0, pieceCount(parsed));
    }, 0);
  }, IDLE_DELAY_MS);
}

/** Forgets the memo (for tests). */
export function resetReloadMemo(): void {
  if (waiting !== null) clearTimeout(waiting);
  waiting = null;
  shownLast = null;
  memo = null;
}
