/**
 * A reload that keeps what did not change. A document is rendered as
 * pieces (top-level blocks, cut where raw HTML is balanced); when a tool
 * rewrites the file, the pieces before and after the change usually render
 * to the same HTML as before. Those keep their nodes in the document: only
 * the changed run between them is sanitised, prepared and inserted, so the
 * engine styles and lays out only that, and the reader's text stays put.
 *
 * Pieces are compared as the converter's HTML, before sanitising, so a kept
 * piece is exactly what a new render would have made of it. The pieces
 * after the change may have moved by some lines: their line marks are
 * compared as if moved back, and the kept nodes get the new numbers.
 */
import { shiftLineMarks } from "./line-marks";
import { type OwnMarks, sanitizeDocumentFragment } from "./sanitize";

/** A rendered document as its pieces, for the next render of the same file. */
export interface KeptPieces {
  /** The converter's HTML of each piece, under `marks`. */
  html: string[];
  /** The first top-level node of each piece in the document; null for a piece that made none. */
  starts: (ChildNode | null)[];
  marks: OwnMarks;
  /** The text rendered. */
  content: string;
  /** Everything else the nodes depend on (roots, theme, language); in another context nothing is kept. */
  context: string;
}

/** How many pieces at each end are kept. */
export interface ReusePlan {
  prefix: number;
  suffix: number;
  /** Lines added (or, if negative, removed) by the change: the kept pieces after it moved by this. */
  lineDelta: number;
}

const BOUNDARY_CLASS = "sorvel-piece";

/**
 * Text put before the pieces and taken out again: once the parser has seen
 * text, a <frameset> start tag further on is dropped, as it is in the middle
 * of a document, instead of replacing the body with every piece in it.
 */
const OPENING_TEXT = "-";

/**
 * Sanitises consecutive pieces in one go and tells where each begins. An
 * empty element of the page's own (unforgeable: its class carries the
 * render's key) goes before every piece, and comes out once its place is
 * read. `starts` is null when a boundary did not end up between top-level
 * nodes; the pieces are then fine to show, only not to keep apart.
 */
export function sanitizePieces(
  pieces: readonly string[],
  marks: OwnMarks,
): { fragment: DocumentFragment; starts: (ChildNode | null)[] | null } {
  const boundary = `<i class="${marks.classPrefix}${BOUNDARY_CLASS}"></i>`;
  if (pieces.length === 0) return { fragment: sanitizeDocumentFragment("", marks), starts: [] };
  const fragment = sanitizeDocumentFragment(OPENING_TEXT + boundary + pieces.join(boundary), marks);
  // Always the first node, on its own: the first boundary element follows it.
  const opening = fragment.firstChild;
  if (opening?.nodeType === Node.TEXT_NODE && (opening as Text).data === OPENING_TEXT) opening.remove();
  const found = fragment.querySelectorAll(`i.${BOUNDARY_CLASS}`);
  let whole = found.length === pieces.length;
  const starts: (ChildNode | null)[] = [];
  for (const marker of found) {
    if (marker.parentNode !== fragment) whole = false;
    const next = marker.nextSibling;
    starts.push(next === null || isBoundary(next) ? null : next);
  }
  for (const marker of found) marker.remove();
  return { fragment, starts: whole ? starts : null };
}

function isBoundary(node: Node): boolean {
  return node instanceof Element && node.localName === "i" && node.classList.contains(BOUNDARY_CLASS);
}

/** The number of lines of a text, as line marks count them. */
function lineCount(text: string): number {
  let count = 1;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) count++;
  return count;
}

export { shiftLineMarks };

/**
 * Which pieces at the start and at the end of the new render are the same
 * as before: those at the start exactly, those at the end once moved back
 * by the lines the change added.
 */
export function planReuse(kept: KeptPieces, pieces: readonly string[], content: string): ReusePlan {
  const old = kept.html;
  const most = Math.min(old.length, pieces.length);
  let prefix = 0;
  while (prefix < most && old[prefix] === pieces[prefix]) prefix++;
  const lineDelta = lineCount(content) - lineCount(kept.content);
  let suffix = 0;
  while (suffix < most - prefix) {
    const before = old[old.length - 1 - suffix]!;
    const after = pieces[pieces.length - 1 - suffix]!;
    // A piece moved by some lines has other digits, and maybe another length.
    if (lineDelta === 0 ? before !== after : shiftLineMarks(after, kept.marks, -lineDelta) !== before) break;
    suffix++;
  }
  return { prefix, suffix, lineDelta };
}

/**
 * Whether a change touches little enough of a text to be worth keeping
 * pieces for: the characters between the common start and the common end
 * are at most `share` of the new text.
 */
export function smallChange(before: string, after: string, share = 0.5): boolean {
  const most = Math.min(before.length, after.length);
  let start = 0;
  while (start < most && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let end = 0;
  while (end < most - start && before.charCodeAt(before.length - 1 - end) === after.charCodeAt(after.length - 1 - end)) end++;
  return after.length - start - end <= share * after.length;
}

function firstStart(starts: readonly (ChildNode | null)[], from: number, to: number): ChildNode | null {
  for (let i = from; i < to; i++) {
    const start = starts[i];
    if (start) return start;
  }
  return null;
}

/**
 * The kept nodes around the change, or null when the document no longer
 * holds them where they were put (a later pass replaced one).
 */
export function keptBounds(element: Element, kept: KeptPieces, plan: ReusePlan): { changed: ChildNode | null; after: ChildNode | null } | null {
  const count = kept.html.length;
  if (kept.starts.length !== count) return null;
  const changed = firstStart(kept.starts, plan.prefix, count - plan.suffix);
  const after = firstStart(kept.starts, count - plan.suffix, count);
  if (changed && changed.parentNode !== element) return null;
  if (after && after.parentNode !== element) return null;
  return { changed, after };
}

/** Every element of the kept tail that carries line marks, itself included. */
function* markedElements(from: ChildNode | null): Generator<Element> {
  for (let node = from; node; node = node.nextSibling) {
    if (!(node instanceof Element)) continue;
    if (node.hasAttribute("data-source-line")) yield node;
    yield* node.querySelectorAll("[data-source-line]");
  }
}

/**
 * Puts the changed run of pieces in place of the old one: the old nodes
 * between the kept ends go, `fragment` (the new run, sanitised and
 * prepared) goes in, and the kept tail gets its new line numbers. Answers
 * the new run's top-level nodes.
 */
export function replaceChanged(
  element: Element,
  bounds: { changed: ChildNode | null; after: ChildNode | null },
  fragment: DocumentFragment,
  lineDelta: number,
): ChildNode[] {
  for (let node = bounds.changed; node && node !== bounds.after; ) {
    const next: ChildNode | null = node.nextSibling;
    node.remove();
    node = next;
  }
  const nodes = Array.from(fragment.childNodes);
  element.insertBefore(fragment, bounds.after);
  if (lineDelta !== 0) {
    for (const marked of markedElements(bounds.after)) {
      for (const name of ["data-source-line", "data-source-line-end"]) {
        const value = marked.getAttribute(name);
        if (value !== null && /^\d+$/.test(value)) marked.setAttribute(name, String(Number(value) + lineDelta));
      }
    }
  }
  return nodes;
}

/** The new render's starts: the kept ones around the new run's. */
export function joinStarts(
  kept: KeptPieces,
  plan: ReusePlan,
  middle: readonly (ChildNode | null)[],
): (ChildNode | null)[] {
  const count = kept.starts.length;
  return [...kept.starts.slice(0, plan.prefix), ...middle, ...kept.starts.slice(count - plan.suffix)];
}
