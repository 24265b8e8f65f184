/**
 * A document's highlighting grammars are known for sure only after its
 * parse, and fetching one takes a while. A quick look at the text's fence
 * lines names them before the parse, so they load while it runs. It may
 * name too many (a fence inside a longer fence) or miss one (a name
 * spelled with escapes): the parse still decides, and waits for what is
 * missing.
 */
import { ensureLanguages } from "./highlight-languages";

/** A fence's opening line: indentation, quote and list markers, the fence, its first word. */
const FENCE_LINE = /^[ \t>]*(?:(?:[*+-]|\d{1,9}[.)])[ \t]+)*(?:`{3,}(?!`)|~{3,}(?!~))[ \t]*([^\s`{}]+)/gm;

/** The first words of the info strings of the fence lines in `text`, each once. */
export function fenceNamesIn(text: string): string[] {
  const names = new Set<string>();
  for (const match of text.matchAll(FENCE_LINE)) names.add(match[1]!);
  return [...names];
}

/** Starts loading the grammars `text`'s fences seem to need; never rejects. */
export function loadGrammarsEarly(text: string): void {
  const names = fenceNamesIn(text);
  if (names.length > 0) void ensureLanguages(names);
}
