/**
 * What the page and the parse worker say to each other, and the choice of
 * the first pieces to show: the ones that cover the reading place.
 */
import type { OwnMarks } from "./sanitize";

/** Where the reader will be put: the parts of a reading position that choose the first pieces. */
export interface ReadingTarget {
  line: number | null;
  ratio: number;
  atTop: boolean;
  atTail: boolean;
}

export interface ParseRequest {
  id: number;
  markdown: string;
  /** The catalogue texts the converter writes, in the language of this render. */
  texts: Record<string, string>;
  marks: OwnMarks;
  target: ReadingTarget;
  /** What the text is of (its file): the worker's memo keeps each document's parses apart. */
  document?: string;
}

/** The page no longer wants the answer to request `cancel`. */
export interface ParseCancel {
  cancel: number;
}

export type ParseReply =
  | { id: number; kind: "first"; count: number; from: number; pieces: string[] }
  | { id: number; kind: "more"; from: number; pieces: string[] }
  | { id: number; kind: "done" }
  | { id: number; kind: "failed"; error: string };

/** HTML the first pieces hold below the reading place: a few screens, so the view can be put anywhere on the first. */
export const FIRST_HTML_CHARS = 48_000;
/** HTML per later message from the worker. */
export const BATCH_HTML_CHARS = 200_000;

/** The piece that holds the reading place. */
export function targetPiece(lines: readonly (number | null)[], target: ReadingTarget): number {
  const count = lines.length;
  if (count === 0 || target.atTop) return 0;
  if (target.atTail) return count - 1;
  if (target.line === null) return Math.min(count - 1, Math.max(0, Math.floor(target.ratio * count)));
  let found = 0;
  for (let i = 0; i < count; i++) {
    const line = lines[i];
    if (line === null || line === undefined) continue;
    if (line > target.line) break;
    found = i;
  }
  return found;
}

/**
 * Pieces [from, to) to show first: the reading place's piece and what
 * follows it up to `FIRST_HTML_CHARS`; near the end of the document, what
 * comes before it, so a screen is full whichever way the reader is put.
 */
export function planFirstBatch(
  lines: readonly (number | null)[],
  target: ReadingTarget,
  sizeOf: (index: number) => number,
): [number, number] {
  const count = lines.length;
  const t = targetPiece(lines, target);
  let from = t;
  let to = t;
  let size = 0;
  while (to < count && (to === t || size < FIRST_HTML_CHARS)) size += sizeOf(to++);
  while (from > 0 && size < FIRST_HTML_CHARS) size += sizeOf(--from);
  return [from, to];
}

/** Source characters a preview of a big document's top covers, at least. */
export const PREVIEW_CHARS = 24_000;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/**
 * Where a big document's top may be cut for a quick preview: at a blank
 * line after `chars` characters that lies outside fenced code, or null when
 * there is none within twice that. Parsed alone, the part before the cut
 * shows as the whole document shows it, except for references defined
 * further down; the preview is replaced once the whole is parsed.
 */
export function previewCut(text: string, chars = PREVIEW_CHARS): number | null {
  if (text.length <= chars) return null;
  let fence: string | null = null;
  let at = 0;
  while (at < text.length && at <= 2 * chars) {
    const end = text.indexOf("\n", at);
    const lineEnd = end < 0 ? text.length : end;
    const line = text.slice(at, lineEnd);
    const marker = FENCE.exec(line)?.[1];
    if (fence === null) {
      if (marker && !(marker[0] === "`" && line.slice(line.indexOf(marker) + marker.length).includes("`"))) fence = marker;
      else if (at >= chars && line.trim() === "") return at;
    } else if (marker && marker[0] === fence[0] && marker.length >= fence.length && line.trim() === marker) {
      fence = null;
    }
    if (end < 0) break;
    at = end + 1;
  }
  return null;
}
