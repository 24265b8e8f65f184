/**
 * The text of source lines `start` up to, not including, `end`, each with its
 * line break when it has one. Empty when the text has fewer than `start` breaks.
 */
export function sliceLines(text: string, start: number, end: number): string {
  let from = 0;
  for (let line = 0; line < start; line++) {
    const br = text.indexOf("\n", from);
    if (br < 0) return "";
    from = br + 1;
  }
  let to = from;
  for (let line = start; line < end && to < text.length; line++) {
    const br = text.indexOf("\n", to);
    to = br < 0 ? text.length : br + 1;
  }
  return text.slice(from, to);
}

/** A line mark as a number, or null when it is missing or not a number. */
function lineMark(element: Element, name: string): number | null {
  const value = element.getAttribute(name);
  if (value === null || value.trim() === "") return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

/**
 * The Markdown source behind a selection in a rendered document: the whole
 * source lines of every marked block the selection touches, so a copied list
 * item comes with its list and a few words with their paragraph.
 *
 * `documentElement` is the pane's `markdown-body` element, `fileText` the text
 * rendered into it, `range` the selection's first range and `selectedText`
 * what the selection reads as plain text.
 */
export function sourceForSelection(
  documentElement: Element,
  fileText: string,
  range: Range,
  selectedText: string,
): string {
  // The plain-text fallback shows the file as it is; the selection is the source.
  if (documentElement.querySelector(":scope > pre.sorvel-plain")) return selectedText;

  let start = Infinity;
  let end = -Infinity;
  for (const element of documentElement.querySelectorAll("[data-source-line]")) {
    if (!range.intersectsNode(element)) continue;
    const first = lineMark(element, "data-source-line");
    const after = lineMark(element, "data-source-line-end");
    if (first !== null) start = Math.min(start, first);
    if (after !== null) end = Math.max(end, after);
  }
  if (start === Infinity || end <= start) return selectedText !== "" ? selectedText : fileText;
  return sliceLines(fileText, start, end).trimEnd() + "\n";
}
