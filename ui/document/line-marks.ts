/**
 * The line marks in a piece's HTML, before sanitising: every block names
 * the source lines it came from in two attributes whose names carry the
 * render's key, so no text of the document can write one.
 */
import type { OwnMarks } from "./sanitize";

function lineMarkPattern(marks: OwnMarks): RegExp {
  return new RegExp(` (${marks.line}|${marks.lineEnd})="(\\d+)"`, "g");
}

/** A piece's HTML with its line marks moved by `delta` lines. */
export function shiftLineMarks(html: string, marks: OwnMarks, delta: number): string {
  if (delta === 0) return html;
  return html.replace(lineMarkPattern(marks), (_, name: string, line: string) => ` ${name}="${Number(line) + delta}"`);
}
