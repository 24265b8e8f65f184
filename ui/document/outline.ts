/**
 * The outline: the rendered document's headings, which of them the reader is
 * in, and keeping that entry in sight in the panel. DOM only; the outline
 * panel component and the pane drive it.
 */

/** Catalogue texts of the outline panel, looked up through the owner's `translate`. */
export type OutlineMessageKey = "outlineTitle";

export type OutlineTranslate = (key: OutlineMessageKey, params?: Record<string, string>) => string;

/** The panel lists at most this many headings; later ones are left out. */
export const MAX_OUTLINE_HEADINGS = 500;
/** A single heading is no outline: the panel exists from this many on. */
export const MIN_OUTLINE_HEADINGS = 2;
/** The reading line lies this far below the top edge of the scroll container. */
export const READING_LINE_OFFSET = 8;

export type HeadingLevel = 1 | 2 | 3 | 4 | 5 | 6;

export interface OutlineHeading {
  level: HeadingLevel;
  text: string;
  element: HTMLElement;
}

/**
 * The document's `h1`–`h6` elements in document order, the first
 * `MAX_OUTLINE_HEADINGS` of them; raw HTML headings count as well as Markdown
 * ones. Headings inside footnotes belong to a note, not to the document's
 * structure, and are left out.
 */
export function collectHeadings(root: Element): OutlineHeading[] {
  const headings: OutlineHeading[] = [];
  for (const element of root.querySelectorAll<HTMLElement>("h1, h2, h3, h4, h5, h6")) {
    if (headings.length >= MAX_OUTLINE_HEADINGS) break;
    if (element.closest(".sorvel-footnotes")) continue;
    const level = Number(element.localName.charAt(1)) as HeadingLevel;
    headings.push({ level, text: headingText(element), element });
  }
  return headings;
}

/** The same entries, each on the same element: the outline's jumps still land. */
export function sameHeadings(a: readonly OutlineHeading[], b: readonly OutlineHeading[]): boolean {
  if (a.length !== b.length) return false;
  return a.every((heading, i) => {
    const other = b[i]!;
    return heading.element === other.element && heading.level === other.level && heading.text === other.text;
  });
}

/**
 * A heading's text as the outline shows it. Math reads as its TeX between
 * dollars, typeset or not: a typeset formula's text would repeat it glyph by
 * glyph beside its hidden MathML.
 */
export function headingText(heading: Element): string {
  if (!heading.querySelector(".sorvel-math")) return heading.textContent ?? "";
  const copy = heading.cloneNode(true) as Element;
  for (const math of copy.querySelectorAll(".sorvel-math")) {
    const tex = math.classList.contains("sorvel-math-done")
      ? (math.querySelector('annotation[encoding="application/x-tex"]')?.textContent ?? "")
      : (math.textContent ?? "");
    math.replaceWith(`$${tex}$`);
  }
  return copy.textContent ?? "";
}

/** Whether the document has an outline worth offering. */
export function outlineAvailable(headings: readonly unknown[]): boolean {
  return headings.length >= MIN_OUTLINE_HEADINGS;
}

/** The reading line of a scroll container, in window client coordinates. */
export function readingLine(scroller: Element): number {
  return scroller.getBoundingClientRect().top + READING_LINE_OFFSET;
}

const topOf = (element: Element) => element.getBoundingClientRect().top;

/**
 * The heading the reader is in: the last one, in document order, whose top
 * edge is at or above the reading line. Before the first heading that is the
 * first one; −1 when there are none.
 */
export function currentHeadingIndex(
  headings: readonly Pick<OutlineHeading, "element">[],
  line: number,
  top: (element: Element) => number = topOf,
): number {
  if (headings.length === 0) return -1;
  let current = 0;
  for (let i = 0; i < headings.length; i++) {
    const heading = headings[i];
    if (!heading || top(heading.element) > line) break;
    current = i;
  }
  return current;
}

/** Left padding of an outline entry, in pixels, indenting it by its level. */
export function entryIndent(level: number): number {
  return 8 + (level - 1) * 12;
}

/**
 * Scrolls `panel` by the least amount that brings `entry` wholly into its
 * visible area: an entry above is put at the top, one below at the bottom.
 */
export function keepEntryVisible(panel: Element, entry: Element): void {
  const view = panel.getBoundingClientRect();
  const viewTop = view.top + panel.clientTop;
  const viewBottom = viewTop + panel.clientHeight;
  const box = entry.getBoundingClientRect();
  if (box.top < viewTop) panel.scrollTop += box.top - viewTop;
  else if (box.bottom > viewBottom) panel.scrollTop += box.bottom - viewBottom;
}

/** Brings a heading to the top of its scroll container, as a click in the outline asks. */
export function jumpToHeading(heading: Pick<OutlineHeading, "element">): void {
  heading.element.scrollIntoView({ block: "start" });
}
