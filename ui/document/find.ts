/**
 * Find in file: marks every occurrence of a text in the rendered document and
 * steps through them. Works on the DOM only; the find bar component and the
 * pane drive it.
 */

/** Catalogue texts of the find bar, looked up through the owner's `translate`. */
export type FindMessageKey = "searchPlaceholder" | "searchNoHits" | "searchPrev" | "searchNext" | "searchClose";

export type FindTranslate = (key: FindMessageKey, params?: Record<string, string>) => string;

/** One search marks at most this many occurrences; a huge document stays responsive. */
export const MAX_MARKS = 2000;
export const MARK_CLASS = "sorvel-search-hit";
export const CURRENT_CLASS = "current";

/**
 * Text nodes of `root` in document order, leaving out diagram drawings: their
 * text is laid out by the drawing itself, and a mark inside it would break it.
 * MathML is left out too: typeset math carries it hidden beside what is
 * shown, and a match there could never be seen.
 */
function searchableTextNodes(root: Element): Text[] {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      if (node.nodeType === Node.TEXT_NODE) return NodeFilter.FILTER_ACCEPT;
      // Rejecting an element skips its whole subtree.
      const name = (node as Element).localName;
      return name === "svg" || name === "math" ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
    },
  });
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if ((node as Text).data.length > 0) nodes.push(node as Text);
  }
  return nodes;
}

/**
 * Lower-cases `text` and maps every position of the result back to a position
 * in `text`. A few characters (such as "İ") grow when lower-cased, so indices
 * found in the lower-cased text cannot be used on the original directly.
 * Positions inside such a grown character map to -1: no match may start or end there.
 */
function lowerWithMap(text: string): { lower: string; toOriginal: number[] | null } {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return { lower, toOriginal: null };
  const toOriginal: number[] = [];
  let built = "";
  for (let i = 0; i < text.length; ) {
    const codePoint = text.codePointAt(i) ?? 0;
    const char = String.fromCodePoint(codePoint);
    const lowered = char.toLowerCase();
    toOriginal.push(i);
    for (let k = 1; k < lowered.length; k++) toOriginal.push(-1);
    built += lowered;
    i += char.length;
  }
  toOriginal.push(text.length);
  return { lower: built, toOriginal };
}

/**
 * Wraps each occurrence of `query` (literal, case-insensitive by simple
 * lower-casing) in a `mark`, and returns the marks in document order. An
 * occurrence must lie within one text node, so a phrase that crosses an
 * element boundary (partly bold, a link inside it) is not found. Stops at
 * `MAX_MARKS`.
 */
export function highlightMatches(root: Element, query: string): HTMLElement[] {
  const needle = query.toLowerCase();
  const marks: HTMLElement[] = [];
  if (needle.length === 0) return marks;
  const doc = root.ownerDocument;
  // Every node is collected before any is split, so splitting never disturbs the walk.
  for (const node of searchableTextNodes(root)) {
    if (marks.length >= MAX_MARKS) break;
    // Lower-cased once per node: the plain-text fallback is one node of
    // millions of characters, and may hold thousands of occurrences.
    const { lower, toOriginal } = lowerWithMap(node.data);
    let rest: Text = node;
    let restStart = 0;
    let from = 0;
    while (marks.length < MAX_MARKS) {
      const at = lower.indexOf(needle, from);
      if (at < 0) break;
      from = at + needle.length;
      const start = toOriginal ? toOriginal[at] : at;
      const end = toOriginal ? toOriginal[at + needle.length] : at + needle.length;
      if (start === undefined || end === undefined || start < 0 || end < 0) {
        from = at + 1;
        continue;
      }
      const middle = rest.splitText(start - restStart);
      rest = middle.splitText(end - start);
      restStart = end;
      const mark = doc.createElement("mark");
      mark.className = MARK_CLASS;
      middle.replaceWith(mark);
      mark.append(middle);
      marks.push(mark);
    }
  }
  return marks;
}

/**
 * Removes the marks that are still in the document, keeping their text, and
 * merges the text nodes they leave side by side, so that the document's text
 * nodes are as they were before the search.
 */
export function clearMatches(marks: readonly Element[]): void {
  const parents = new Set<Node>();
  for (const mark of marks) {
    const parent = mark.parentNode;
    if (!mark.isConnected || !parent) continue;
    mark.replaceWith(...Array.from(mark.childNodes));
    parents.add(parent);
  }
  for (const parent of parents) parent.normalize();
}

/** The index `delta` steps away from `current` among `count`, wrapping at both ends. */
export function wrapIndex(current: number, delta: number, count: number): number {
  if (count <= 0) return 0;
  return (((current + delta) % count) + count) % count;
}

/**
 * The counter beside the input: "3/17" (with "+" once the search hit the
 * mark limit), "0 hits" for a query that finds nothing, empty for no query.
 */
export function findCounterText(count: number, current: number, query: string, translate: FindTranslate): string {
  if (count > 0) return `${current + 1}/${count}${count >= MAX_MARKS ? "+" : ""}`;
  if (query.trim() !== "") return translate("searchNoHits");
  return "";
}

/** Brings a mark to the middle of its scroll container. */
function revealMark(mark: HTMLElement): void {
  mark.scrollIntoView({ block: "center" });
}

/**
 * The search state of one pane: the marks of its current document, which of
 * them is current, and the query they were made for. It outlives documents;
 * the pane re-applies it after every render pass.
 */
export class FindSession {
  private marks: HTMLElement[] = [];
  private index = 0;
  private lastQuery = "";

  constructor(private readonly reveal: (mark: HTMLElement) => void = revealMark) {}

  get count(): number {
    return this.marks.length;
  }

  /** 0-based index of the current mark; 0 when there are none. */
  get current(): number {
    return this.index;
  }

  /**
   * Forgets the marks without touching the DOM: a render pass has replaced
   * the document they lived in.
   */
  discard(): void {
    this.marks = [];
  }

  /**
   * Runs the search again over `root`: after every render pass, and whenever
   * the query or the open state changes. A changed query starts at its first
   * occurrence and scrolls to it; the same query (a reload, another file)
   * keeps the current index, clamped, and does not scroll.
   */
  reapply(root: Element, query: string, open: boolean): void {
    clearMatches(this.marks);
    this.marks = [];
    const q = open ? query.trim() : "";
    if (q === "") {
      this.index = 0;
      this.lastQuery = "";
      return;
    }
    this.marks = highlightMatches(root, q);
    const changed = q !== this.lastQuery;
    this.lastQuery = q;
    this.index = changed ? 0 : Math.max(0, Math.min(this.index, this.marks.length - 1));
    const mark = this.marks[this.index];
    if (!mark) return;
    mark.classList.add(CURRENT_CLASS);
    if (changed) this.reveal(mark);
  }

  /** Moves to the next (+1) or previous (−1) mark, wrapping around, and scrolls to it. */
  step(delta: 1 | -1): void {
    const count = this.marks.length;
    if (count === 0) return;
    this.marks[this.index]?.classList.remove(CURRENT_CLASS);
    this.index = wrapIndex(this.index, delta, count);
    const mark = this.marks[this.index];
    if (!mark) return;
    mark.classList.add(CURRENT_CLASS);
    this.reveal(mark);
  }

  /** Removes every mark, as closing the bar does; the next reapply counts its query as new. */
  clear(): void {
    clearMatches(this.marks);
    this.marks = [];
    this.index = 0;
    this.lastQuery = "";
  }
}
