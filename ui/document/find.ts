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
 * Elements whose text is not searched: a diagram's drawing lays out its text
 * itself, and a mark inside it would break it; typeset math carries MathML
 * hidden beside what is shown, and a match there could never be seen.
 */
const UNSEARCHED = "svg, math";

/**
 * Calls `visit` with every searchable text node of `root` (or `root` itself,
 * when it is a text node) in document order, until `visit` answers false.
 * The walker shows text nodes only and has no filter: a filter calls back
 * into script for every element of the document. The text of drawings and
 * formulas, which are few and hold little text, is collected beforehand and
 * passed over.
 */
function eachSearchableText(root: Node, visit: (text: Text) => boolean): void {
  if (root.nodeType === Node.TEXT_NODE) {
    if (!root.parentElement?.closest(UNSEARCHED)) visit(root as Text);
    return;
  }
  if (root.nodeType !== Node.ELEMENT_NODE && root.nodeType !== Node.DOCUMENT_FRAGMENT_NODE) return;
  if (root.nodeType === Node.ELEMENT_NODE && (root as Element).closest(UNSEARCHED)) return;
  const doc = root.ownerDocument ?? document;
  const passedOver = new Set<Node>();
  for (const element of (root as Element | DocumentFragment).querySelectorAll(UNSEARCHED)) {
    const inside = doc.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = inside.nextNode(); node; node = inside.nextNode()) passedOver.add(node);
  }
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    if (node.data.length > 0 && !passedOver.has(node) && !visit(node)) return;
  }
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
 * Start and end (in `text`'s own indices) of the occurrences of `needle`, a
 * lower-cased text, in `text` lower-cased, left to right and not
 * overlapping, at most `limit` of them; appended to `out` as pairs.
 */
function occurrences(text: string, needle: string, limit: number, out: number[]): void {
  if (text.length < needle.length) return;
  const { lower, toOriginal } = lowerWithMap(text);
  let found = 0;
  let from = 0;
  while (found < limit) {
    const at = lower.indexOf(needle, from);
    if (at < 0) return;
    from = at + needle.length;
    const start = toOriginal ? toOriginal[at] : at;
    const end = toOriginal ? toOriginal[at + needle.length] : at + needle.length;
    if (start === undefined || end === undefined || start < 0 || end < 0) {
      from = at + 1;
      continue;
    }
    out.push(start, end);
    found++;
  }
}

/**
 * Wraps the occurrences `spans` (start and end pairs, in order) of one text
 * node in marks. The node keeps the text before the first occurrence; the
 * marks and the text between and after them are built aside and put in at
 * once, so the document changes once per node whatever the number of hits.
 */
function wrapOccurrences(node: Text, spans: readonly number[], marks: HTMLElement[]): void {
  const doc = node.ownerDocument;
  const data = node.data;
  const parts = doc.createDocumentFragment();
  let at = spans[0] ?? 0;
  for (let i = 0; i < spans.length; i += 2) {
    const start = spans[i] as number;
    const end = spans[i + 1] as number;
    if (start > at) parts.append(doc.createTextNode(data.slice(at, start)));
    const mark = doc.createElement("mark");
    mark.className = MARK_CLASS;
    mark.append(doc.createTextNode(data.slice(start, end)));
    parts.append(mark);
    marks.push(mark);
    at = end;
  }
  if (at < data.length) parts.append(doc.createTextNode(data.slice(at)));
  node.data = data.slice(0, spans[0]);
  node.after(parts);
}

/**
 * Marks the occurrences of `needle` (lower-cased) in the searchable text of
 * `root`, at most `limit` of them, and returns the marks in document order.
 * Every occurrence is found before any node is changed, so wrapping never
 * disturbs the walk.
 */
function markOccurrences(root: Node, needle: string, limit: number): HTMLElement[] {
  const marks: HTMLElement[] = [];
  if (needle.length === 0 || limit <= 0) return marks;
  let t = performance.now();
  const nodes: Text[] = [];
  const spans: number[][] = [];
  let found = 0;
  eachSearchableText(root, (node) => {
    const own: number[] = [];
    occurrences(node.data, needle, limit - found, own);
    if (own.length > 0) {
      nodes.push(node);
      spans.push(own);
      found += own.length / 2;
    }
    return found < limit;
  });
  t = measured("search", t);
  for (let i = 0; i < nodes.length; i++) wrapOccurrences(nodes[i] as Text, spans[i] as number[], marks);
  measured("wrap", t);
  return marks;
}

/**
 * Wraps each occurrence of `query` (literal, case-insensitive by simple
 * lower-casing) in a `mark`, and returns the marks in document order. An
 * occurrence must lie within one text node, so a phrase that crosses an
 * element boundary (partly bold, a link inside it) is not found. Stops at
 * `MAX_MARKS`.
 */
export function highlightMatches(root: Element, query: string): HTMLElement[] {
  return markOccurrences(root, query.toLowerCase(), MAX_MARKS);
}

/**
 * Records how long a step of the search took, for the benchmarks; answers
 * the time now. Only the latest entry of each step is kept, so that a day of
 * searching leaves nothing behind.
 */
function measured(step: string, start: number): number {
  const end = performance.now();
  const name = `sorvel:find-${step}`;
  performance.clearMeasures(name);
  performance.measure(name, { start, end });
  return end;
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
    const only = mark.firstChild;
    const before = mark.previousSibling;
    if (only instanceof Text && only === mark.lastChild && before instanceof Text) {
      // The usual mark, as made here: its text and the text after it go back
      // into the node before it, with two removals and one change.
      const after = mark.nextSibling;
      before.appendData(after instanceof Text ? only.data + after.data : only.data);
      if (after instanceof Text) after.remove();
      mark.remove();
    } else {
      mark.replaceWith(...Array.from(mark.childNodes));
      parents.add(parent);
    }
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

/** Whether `node` holds a mark or lies inside one: its text has been searched. */
function marked(node: Node): boolean {
  if (node.parentElement?.closest(`mark.${MARK_CLASS}`)) return true;
  return node instanceof Element && node.getElementsByClassName(MARK_CLASS).length > 0;
}

/**
 * Brings a mark to the middle of its scroll container. At once, not in the
 * next frame: measured, waiting for the frame made the frame no sooner.
 */
function revealMark(mark: HTMLElement): void {
  mark.scrollIntoView({ block: "center" });
}

/**
 * The search state of one pane: the marks of its current document, which of
 * them is current, and the query they were made for. It outlives documents;
 * the pane re-applies it after every render pass, and extends it over each
 * part of a document that is put in after that pass.
 */
export class FindSession {
  private marks: HTMLElement[] = [];
  private index = 0;
  private lastQuery = "";
  /** The index the reader last chose, kept across documents while it cannot be reached yet. */
  private wanted = 0;
  /**
   * Whether the current mark was carried over from another document (a
   * reload): its index is then kept as the document grows. Otherwise the
   * reader chose or was shown this very mark, and it stays current.
   */
  private carried = false;
  /** A new query found nothing yet: its first occurrence is shown once one arrives. */
  private revealPending = false;
  /** Marks forgotten by `discard` that may still be in the document: the next search removes them. */
  private forgotten: HTMLElement[] = [];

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
   * the document they lived in. The current index is carried over to the
   * next document.
   */
  discard(): void {
    this.forgotten = this.forgotten.filter((mark) => mark.isConnected).concat(this.marks);
    this.marks = [];
    this.carried = true;
  }

  /**
   * Runs the search again over `root`: after every render pass, and whenever
   * the query or the open state changes. A changed query starts at its first
   * occurrence and scrolls to it; the same query (a reload, another file)
   * keeps the current index, clamped, and does not scroll.
   */
  reapply(root: Element, query: string, open: boolean): void {
    let t = performance.now();
    clearMatches(this.marks);
    this.marks = [];
    // Marks forgotten while still in the document (made in parts put in
    // before a render pass discarded the list) go too, so that no text is
    // ever marked twice.
    clearMatches(this.forgotten);
    this.forgotten = [];
    t = measured("clear", t);
    const q = open ? query.trim() : "";
    if (q === "") {
      this.index = 0;
      this.wanted = 0;
      this.lastQuery = "";
      this.revealPending = false;
      return;
    }
    this.marks = highlightMatches(root, q);
    const changed = q !== this.lastQuery;
    this.lastQuery = q;
    if (changed) {
      this.wanted = 0;
      this.carried = false;
      this.revealPending = this.marks.length === 0;
    } else {
      this.carried = true;
      this.revealPending &&= this.marks.length === 0;
    }
    this.index = this.clamped(this.wanted);
    const mark = this.marks[this.index];
    if (!mark) return;
    mark.classList.add(CURRENT_CLASS);
    t = performance.now();
    if (changed) this.reveal(mark);
    measured("reveal", t);
  }

  /**
   * Searches the nodes just put into the document under `root` (blocks of a
   * document shown in parts) for the current query, and adds their marks in
   * document order, wherever they were put in. Nothing else is searched
   * again, and nodes that already hold or lie in a mark (searched by
   * `reapply` or an earlier call) are passed over. The first `MAX_MARKS` occurrences of the document stay
   * marked: marks that new ones push past the limit are removed. The current
   * mark stays the same one (or, carried over from a reload, at the same
   * index); a new query that had found nothing yet shows its first
   * occurrence as soon as there is one.
   */
  extend(root: Element, inserted: Iterable<Node>): void {
    if (this.lastQuery === "") return;
    const needle = this.lastQuery.toLowerCase();
    const previous = this.marks[this.index];
    // Marks of a document that has been replaced meanwhile are no longer counted.
    let changed = this.marks.some((mark) => !root.contains(mark));
    if (changed) this.marks = this.marks.filter((mark) => root.contains(mark));
    for (const node of inserted) {
      if (node === root || !root.contains(node) || marked(node)) continue;
      const at = this.insertionIndex(node);
      if (at >= MAX_MARKS) continue;
      const made = markOccurrences(node, needle, MAX_MARKS - at);
      if (made.length === 0) continue;
      this.marks.splice(at, 0, ...made);
      if (this.marks.length > MAX_MARKS) clearMatches(this.marks.splice(MAX_MARKS));
      changed = true;
    }
    if (!changed) return;
    previous?.classList.remove(CURRENT_CLASS);
    const kept = previous && !this.carried ? this.marks.indexOf(previous) : -1;
    this.index = kept >= 0 ? kept : this.clamped(this.carried ? this.wanted : this.index);
    if (!this.carried) this.wanted = this.index;
    const mark = this.marks[this.index];
    if (!mark) return;
    mark.classList.add(CURRENT_CLASS);
    if (this.revealPending) {
      this.revealPending = false;
      this.reveal(mark);
    }
  }

  /** Moves to the next (+1) or previous (−1) mark, wrapping around, and scrolls to it. */
  step(delta: 1 | -1): void {
    const count = this.marks.length;
    if (count === 0) return;
    this.marks[this.index]?.classList.remove(CURRENT_CLASS);
    this.index = wrapIndex(this.index, delta, count);
    this.wanted = this.index;
    this.carried = false;
    const mark = this.marks[this.index];
    if (!mark) return;
    mark.classList.add(CURRENT_CLASS);
    const t = performance.now();
    this.reveal(mark);
    measured("reveal", t);
  }

  /** Removes every mark, as closing the bar does; the next reapply counts its query as new. */
  clear(): void {
    const t = performance.now();
    clearMatches(this.marks);
    measured("clear", t);
    this.marks = [];
    this.index = 0;
    this.wanted = 0;
    this.lastQuery = "";
    this.carried = false;
    this.revealPending = false;
  }

  private clamped(index: number): number {
    return Math.max(0, Math.min(index, this.marks.length - 1));
  }

  /** How many marks come before `node`, which holds none of them. */
  private insertionIndex(node: Node): number {
    const marks = this.marks;
    const before = (mark: Node) => (node.compareDocumentPosition(mark) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
    // Parts are mostly put in after all the marks: one comparison then.
    if (marks.length === 0 || before(marks[marks.length - 1] as Node)) return marks.length;
    let low = 0;
    let high = marks.length - 1;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (before(marks[middle] as Node)) low = middle + 1;
      else high = middle;
    }
    return low;
  }
}
