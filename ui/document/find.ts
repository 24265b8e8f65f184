/**
 * Find in file: marks every occurrence of a text in the rendered document and
 * steps through them. Works on the DOM only; the find bar component and the
 * pane drive it.
 */

import { DocumentText, type FindChanges, type Later, type NodeHits, occurrences, UNSEARCHED, unsearchedTexts } from "./find-index";

/** Catalogue texts of the find bar, looked up through the owner's `translate`. */
export type FindMessageKey = "searchPlaceholder" | "searchNoHits" | "searchPrev" | "searchNext" | "searchClose";

export type FindTranslate = (key: FindMessageKey, params?: Record<string, string>) => string;

/** One search marks at most this many occurrences; a huge document stays responsive. */
export const MAX_MARKS = 2000;
export const MARK_CLASS = "sorvel-search-hit";
export const CURRENT_CLASS = "current";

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
  const passedOver = unsearchedTexts(root as Element | DocumentFragment);
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    if (node.data.length > 0 && !passedOver.has(node) && !visit(node)) return;
  }
}

/**
 * The occurrences found in one text node, as start and end pairs of its
 * text, and their marks once they are made. The node's text is kept, so a
 * node changed since it was searched is never split at stale offsets.
 */
interface HitGroup {
  node: Text;
  data: string;
  spans: number[];
  marks: HTMLElement[] | null;
  /** The nodes made for its marks: the marks, their text and the text between and after them. */
  made: Node[];
  /** Its occurrences, made once, so that one occurrence stays the same object as others come and go. */
  hits: Hit[];
}

/** One occurrence: the `k`-th of its group. */
interface Hit {
  group: HitGroup;
  k: number;
}

/**
 * Wraps the occurrences `spans` (start and end pairs, in order) of one text
 * node in marks. The node keeps the text before the first occurrence; the
 * marks and the text between and after them are built aside and put in at
 * once, so the document changes once per node whatever the number of hits.
 */
function wrapOccurrences(node: Text, spans: readonly number[], marks: HTMLElement[], made: Node[]): void {
  const doc = node.ownerDocument;
  const data = node.data;
  const parts = doc.createDocumentFragment();
  let at = spans[0] ?? 0;
  for (let i = 0; i < spans.length; i += 2) {
    const start = spans[i] as number;
    const end = spans[i + 1] as number;
    if (start > at) made.push(parts.appendChild(doc.createTextNode(data.slice(at, start))));
    const mark = doc.createElement("mark");
    mark.className = MARK_CLASS;
    made.push(mark, mark.appendChild(doc.createTextNode(data.slice(start, end))));
    parts.append(mark);
    marks.push(mark);
    at = end;
  }
  if (at < data.length) made.push(parts.appendChild(doc.createTextNode(data.slice(at))));
  node.data = data.slice(0, spans[0]);
  node.after(parts);
}

/**
 * Marks the occurrences of a group, once. A node whose text changed since
 * the search gets no marks: its hits stay counted until the next search,
 * which the render pass that changes a document always brings.
 */
function wrapGroup(group: HitGroup): void {
  if (group.marks) return;
  group.marks = [];
  if (group.node.data !== group.data) return;
  wrapOccurrences(group.node, group.spans, group.marks, group.made);
}

/**
 * Finds the occurrences of `needle` (lower-cased) in the searchable text of
 * `root`, at most `limit` of them, grouped by text node in document order,
 * without changing anything. Text nodes in `skip` are passed over.
 */
function findGroups(root: Node, needle: string, limit: number, skip?: ReadonlySet<Text>): HitGroup[] {
  const groups: HitGroup[] = [];
  if (needle.length === 0 || limit <= 0) return groups;
  const t = performance.now();
  let found = 0;
  eachSearchableText(root, (node) => {
    if (skip?.has(node)) return true;
    const own: number[] = [];
    occurrences(node.data, needle, limit - found, own);
    if (own.length > 0) {
      groups.push(hitGroup({ node, data: node.data, spans: own }));
      found += own.length / 2;
    }
    return found < limit;
  });
  measured("search", t);
  return groups;
}

function hitGroup(found: NodeHits): HitGroup {
  const group: HitGroup = { ...found, marks: null, made: [], hits: [] };
  for (let k = 0; k < found.spans.length / 2; k++) group.hits.push({ group, k });
  return group;
}

/** Finds where an offset into a node's text as it was searched is now: `[node, offset]`. */
type Locate = (node: Text, offset: number) => [Text, number];

/**
 * Finds offsets through the marks of `groups`: a node they split holds the
 * start of its text, and the rest is in the nodes made after it, in order.
 */
function locateThrough(groups: readonly HitGroup[]): Locate {
  let split: Map<Text, HitGroup> | null = null;
  return (node, offset) => {
    if (!split) {
      split = new Map();
      for (const group of groups) if (group.marks && group.marks.length > 0) split.set(group.node, group);
    }
    const group = split.get(node);
    if (!group) return [node, offset];
    let rest = offset;
    let last: Text = node;
    for (const part of [node, ...group.made]) {
      if (!(part instanceof Text)) continue;
      if (rest < part.data.length) return [part, rest];
      rest -= part.data.length;
      last = part;
    }
    return [last, last.data.length];
  };
}

/** Every occurrence of `groups`, in order. */
function hitsOf(groups: readonly HitGroup[]): Hit[] {
  return groups.flatMap((group) => group.hits);
}

/** The marks made so far in `groups`. */
function marksOf(groups: Iterable<HitGroup>): HTMLElement[] {
  const marks: HTMLElement[] = [];
  for (const group of groups) if (group.marks) marks.push(...group.marks);
  return marks;
}

/**
 * Marks the occurrences of `needle` (lower-cased) in the searchable text of
 * `root`, at most `limit` of them, and returns the marks in document order.
 * Every occurrence is found before any node is changed, so wrapping never
 * disturbs the walk.
 */
function markOccurrences(root: Node, needle: string, limit: number): HTMLElement[] {
  const groups = findGroups(root, needle, limit);
  const t = performance.now();
  for (const group of groups) wrapGroup(group);
  measured("wrap", t);
  return marksOf(groups);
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
 * nodes are as they were before the search. Answers false when some mark was
 * not as it was made (something else changed it or its neighbours), so that
 * other text nodes may have been merged too.
 */
export function clearMatches(marks: readonly Element[]): boolean {
  let usual = true;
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
      usual = false;
    }
  }
  for (const parent of parents) parent.normalize();
  return usual;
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

/** A vertical stretch in the window's client coordinates, with its horizontal one where known. */
export interface Band {
  top: number;
  bottom: number;
  left?: number;
  right?: number;
}

/**
 * Where things are on screen, so that the occurrences the reader sees are
 * marked first. Reading it lays the document out when it has changed.
 */
export interface FindView {
  /** What the scroll container of `root` shows; null when nothing is laid out. */
  band(root: Element): Band | null;
  /** Where a mark, or the text `start`..`end` of a text node, is; null when it is not shown. */
  extent(node: Node, start?: number, end?: number): Band | null;
  /**
   * Scrolls the container of `root` so that `at`, the place of an occurrence
   * in `node`, is in its middle, as revealing its mark would, and answers
   * true; false when that would not show it (it lies sideways out of sight,
   * in a box of its own that scrolls), so that the mark is revealed instead.
   * Called while nothing has changed since `at` was measured: the scroll then
   * costs no layout, where revealing a mark just put in lays the whole
   * document out.
   */
  centre?(root: Element, at: Band, node: Node): boolean;
}

const layoutView: FindView = {
  band(root) {
    const box = root.parentElement?.getBoundingClientRect();
    return box && box.height > 0 ? { top: box.top, bottom: box.bottom } : null;
  },
  extent(node, start = 0, end = 0) {
    let box: DOMRect;
    if (node instanceof Element) {
      box = node.getBoundingClientRect();
    } else {
      const range = (node.ownerDocument ?? document).createRange();
      range.setStart(node, start);
      range.setEnd(node, end);
      box = range.getBoundingClientRect();
    }
    return box.width > 0 || box.height > 0 ? { top: box.top, bottom: box.bottom, left: box.left, right: box.right } : null;
  },
  centre(root, at, node) {
    const scroller = root.parentElement;
    if (!scroller || at.left === undefined || at.right === undefined) return false;
    const box = scroller.getBoundingClientRect();
    if (at.left < box.left || at.right > box.right) return false;
    // A box between the text and the document that scrolls sideways (a long
    // code line) may hide it: revealing the mark scrolls that box too.
    for (let element = node.parentElement; element && element !== root; element = element.parentElement) {
      if (element.scrollWidth > element.clientWidth) return false;
    }
    const middle = box.top + scroller.clientTop + scroller.clientHeight / 2;
    scroller.scrollTop += (at.top + at.bottom) / 2 - middle;
    return true;
  },
};

/**
 * Runs `work` in a later task, after the next frame is drawn when
 * `afterFrame` is true; answers a function that cancels it.
 */
export type FindSchedule = (work: () => void, afterFrame: boolean) => () => void;

/**
 * The first slice waits until the next frame is drawn, and one more: the
 * marks already made are painted before any more go in, so the frame the
 * reader waits for carries only those. Later slices follow task after task:
 * each is short, input is handled between them, and the document is laid
 * out once for as many slices as ran before a frame, not once per slice.
 */
const laterTask: FindSchedule = (work, afterFrame) => {
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (!afterFrame) {
    timer = setTimeout(work, 0);
    return () => clearTimeout(timer);
  }
  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => {
      timer = setTimeout(work, 0);
    });
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
};

/**
 * Every insertion of marks costs a restyle and a layout of the whole
 * document, and a big document pays a great deal for each: so the marks the
 * reader sees go in at once, and the others in few slices of this many.
 */
export const MARKS_PER_SLICE = 2000;
/** A search with no more occurrences than this is marked in one go. */
export const MARKS_AT_ONCE = 250;
/**
 * A slice also ends once it has taken this long, whatever its count. Each
 * slice is followed by a frame that lays the document out, at a fixed cost:
 * with a changed query's old marks to take out as well, 12 ms slices made
 * all marks take half as long again as 24 ms ones.
 */
const SLICE_MS = 24;

export interface FindSessionOptions {
  view?: FindView;
  schedule?: FindSchedule;
  /** Runs the reading of the document's text for the index (a timer by default). */
  later?: Later;
}

/**
 * The search state of one pane: the occurrences of its query in the current
 * document, which of them is current, and the query they were found for. It
 * outlives documents; the pane re-applies it after every render pass, and
 * extends it over each part of a document that is put in after that pass.
 *
 * Every occurrence is found at once, so the count and the current index are
 * exact at once; the marks around what the reader sees (and the current one)
 * are made at once too, and the others in later tasks. An occurrence stepped
 * to before its mark is made gets it then.
 */
export class FindSession {
  /** The occurrences in document order, grouped by text node. */
  private groups: HitGroup[] = [];
  private hits: Hit[] = [];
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
  /**
   * Marks of an earlier query, away from the screen, still to be taken out
   * in slices (by the node they split): a changed query takes out at once
   * only those the reader sees, since every mark taken out costs layout too.
   */
  private stale = new Map<Text, HitGroup>();
  /** Cancels the slice of marks still to come, if one is scheduled. */
  private cancelSlice: (() => void) | null = null;
  /** The document last searched. */
  private root: Element | null = null;
  /** Occurrences were given up by `release`: the next `extend` puts the index and the current mark right. */
  private released = false;
  private readonly view: FindView;
  private readonly schedule: FindSchedule;
  /** The document's text, kept while the bar is open, so that a query need not walk the document. */
  private readonly text: DocumentText;

  constructor(
    private readonly reveal: (mark: HTMLElement) => void = revealMark,
    options: FindSessionOptions = {},
  ) {
    this.view = options.view ?? layoutView;
    this.schedule = options.schedule ?? laterTask;
    this.text = new DocumentText(options.later);
  }

  /** Number of occurrences found (each is marked, now or in a later slice). */
  get count(): number {
    return this.hits.length;
  }

  /** 0-based index of the current occurrence; 0 when there are none. */
  get current(): number {
    return this.index;
  }

  /**
   * Runs `work`, which may put marks in or take them out, with the index's
   * observer held: changes others made before are taken note of, and find's
   * own cost no records.
   */
  private changing(work: () => void): void {
    this.text.hold();
    try {
      work();
    } finally {
      this.text.resume();
    }
  }

  /** Whether marks are still to be made in later slices. */
  get marking(): boolean {
    return this.cancelSlice !== null;
  }

  /**
   * Forgets the marks without touching the DOM: a render pass has replaced
   * the document they lived in. The current index is carried over to the
   * next document.
   */
  discard(): void {
    this.stopSlices();
    this.forgotten = this.forgotten.filter((mark) => mark.isConnected).concat(marksOf(this.groups), marksOf(this.stale.values()));
    this.stale.clear();
    this.groups = [];
    this.hits = [];
    this.carried = true;
  }

  /**
   * Runs the search again over `root`: after every render pass, and whenever
   * the query or the open state changes. A changed query starts at its first
   * occurrence and scrolls to it; the same query (a reload, another file)
   * keeps the current index, clamped, and does not scroll.
   */
  reapply(root: Element, query: string, open: boolean): void {
    this.stopSlices();
    this.changing(() => this.reapplyTo(root, query, open));
  }

  private reapplyTo(root: Element, query: string, open: boolean): void {
    this.root = root;
    this.released = false;
    const q = open ? query.trim() : "";
    // Every mark still in: the last search's, and those of searches before
    // not yet taken out, which go now in any case (only the last search's
    // are in document order, as the measuring needs).
    const older = Array.from(this.stale.values());
    const old = older.length > 0 ? this.groups.concat(older) : this.groups;
    this.stale.clear();
    const previous = this.hits[this.index];
    // With the text read ahead, the new occurrences are found, and those
    // near the screen measured, while the old marks are still in: taken out
    // first, they would make the measuring lay the whole document out once
    // more before the marking lays it out again.
    const changed = q !== this.lastQuery;
    const t0 = performance.now();
    let found = q === "" || this.forgotten.some((mark) => mark.isConnected) ? null : this.fromIndex(root, q.toLowerCase());
    let near: HitGroup[] | null | undefined;
    let later: HitGroup[] = [];
    let centred = false;
    if (found) {
      this.take(found, q, changed);
      const hit = this.hits[this.index];
      const many = this.hits.length > MARKS_AT_ONCE;
      const marked = this.groupsBefore(old, older.length).filter((group) => group.marks && group.marks.length > 0);
      const oldMarks = marked.reduce((sum, group) => sum + (group.marks?.length ?? 0), 0);
      if ((hit && (many || (changed && this.view.centre))) || oldMarks > MARKS_AT_ONCE) {
        const locate = locateThrough(old);
        const screen = this.screen(root, changed ? (hit ?? null) : null, locate);
        near = screen && (many ? this.groupsWithin(this.groups, screen, locate) : this.groups);
        if (screen && near) {
          // Old marks away from that screen go later, in slices; those on it,
          // and those in the nodes about to be marked, go now.
          const shown = new Set(this.groupsWithin(marked, screen));
          const nodes = new Set(near.map((group) => group.node));
          if (hit) nodes.add(hit.group.node);
          later = marked.filter((group) => !shown.has(group) && !nodes.has(group.node));
        }
        if (!many) near = undefined;
        // Scrolled to before anything changes: revealing the mark once it is
        // in would lay the whole document out once more before the frame.
        if (hit && changed) centred = this.centre(root, hit, locate);
        measured("measure", t0);
      }
    }
    const t = performance.now();
    const going = later.length > 0 ? new Set(later) : null;
    // Taking the old marks out merged text nodes the index did not expect:
    // what it found may lie in nodes that are gone, so the search walks.
    if (!this.restore(going ? old.filter((group) => !going.has(group)) : old)) found = null;
    if (!found) {
      this.restore(later);
      later = [];
      this.groups = [];
      this.hits = [];
      near = undefined;
      centred = false;
    }
    if (previous && going?.has(previous.group)) previous.group.marks?.[previous.k]?.classList.remove(CURRENT_CLASS);
    for (const group of later) this.stale.set(group.node, group);
    // Marks forgotten while still in the document (made in parts put in
    // before a render pass discarded the list) go too, so that no text is
    // ever marked twice.
    clearMatches(this.forgotten);
    this.forgotten = [];
    measured("clear", t);
    if (q === "") {
      this.index = 0;
      this.wanted = 0;
      this.lastQuery = "";
      this.revealPending = false;
      // The reader is about to type: the text is read meanwhile.
      if (open) this.text.want(root, this.findChanges);
      else this.text.pause();
      return;
    }
    if (!found) this.take(findGroups(root, q.toLowerCase(), MAX_MARKS), q, changed);
    this.show(root, changed, near, centred);
    this.text.want(root, this.findChanges);
  }

  /**
   * Takes `groups` as the occurrences of the query `q`, `changed` when it is
   * new: it then starts at its first occurrence, and the same one keeps the
   * index the reader chose, clamped.
   */
  private take(groups: HitGroup[], q: string, changed: boolean): void {
    this.groups = groups;
    this.hits = hitsOf(groups);
    this.lastQuery = q;
    if (changed) {
      this.wanted = 0;
      this.carried = false;
      this.revealPending = this.hits.length === 0;
    } else {
      this.carried = true;
      this.revealPending &&= this.hits.length === 0;
    }
    this.index = this.clamped(this.wanted);
  }

  /**
   * Searches the nodes just put into the document under `root` (blocks of a
   * document shown in parts) for the current query, and adds their
   * occurrences in document order, wherever they were put in. Nothing else
   * is searched again, and nodes that already hold or lie in a mark
   * (searched by `reapply` or an earlier call) are passed over. The first
   * `MAX_MARKS` occurrences of the document are kept: those that new ones
   * push past the limit are dropped. The current occurrence stays the same
   * one (or, carried over from a reload, at the same index); a new query
   * that had found nothing yet shows its first occurrence as soon as there
   * is one. The new occurrences are marked at once: the part's own insertion
   * lays the document out anyway, and a slice later would do it again.
   */
  extend(root: Element, inserted: Iterable<Node>): void {
    if (this.lastQuery === "") return;
    this.root = root;
    this.changing(() => this.extendBy(root, inserted));
  }

  private extendBy(root: Element, inserted: Iterable<Node>): void {
    const needle = this.lastQuery.toLowerCase();
    const previous = this.hits[this.index];
    // Occurrences of a document that has been replaced meanwhile are no longer counted.
    let changed = this.groups.some((group) => !root.contains(group.node));
    if (changed) {
      this.groups = this.groups.filter((group) => root.contains(group.node));
      this.hits = hitsOf(this.groups);
    }
    if (this.released) {
      this.released = false;
      changed = true;
    }
    // Text found earlier whose marks are still to come: searched already.
    const waiting = new Set(this.groups.flatMap((group) => (group.marks ? [] : [group.node])));
    for (const node of inserted) {
      if (node === root || !root.contains(node) || marked(node)) continue;
      const at = this.insertionIndex(node);
      if (at >= MAX_MARKS) continue;
      const found = findGroups(node, needle, MAX_MARKS - at, waiting);
      if (found.length === 0) continue;
      for (const group of found) wrapGroup(group);
      const groupAt = at < this.hits.length ? this.groups.indexOf((this.hits[at] as Hit).group) : this.groups.length;
      this.groups.splice(groupAt, 0, ...found);
      this.hits = hitsOf(this.groups);
      if (this.hits.length > MAX_MARKS) this.dropFrom(MAX_MARKS);
      changed = true;
    }
    if (!changed) return;
    if (previous) previous.group.marks?.[previous.k]?.classList.remove(CURRENT_CLASS);
    const kept = previous && !this.carried ? this.hits.indexOf(previous) : -1;
    this.index = kept >= 0 ? kept : this.clamped(this.carried ? this.wanted : this.index);
    if (!this.carried) this.wanted = this.index;
    const hit = this.hits[this.index];
    const mark = hit && this.markOf(hit);
    if (mark) {
      mark.classList.add(CURRENT_CLASS);
      if (this.revealPending) {
        this.revealPending = false;
        this.reveal(mark);
      }
    }
  }

  /**
   * Forgets the occurrences inside `nodes`, consecutive top-level blocks
   * about to change (a part of a big document whose file names are linked
   * now), and takes their marks out; `extend` over the same blocks then
   * finds them again in the changed text, in the same task. Marked first,
   * a name would be split and stay unlinked; linked first, a hit found in
   * its text would never get its mark. The current occurrence keeps its
   * index, which it has again once they are found.
   */
  release(nodes: readonly Node[]): void {
    if (nodes.length === 0 || (this.groups.length === 0 && this.stale.size === 0) || !this.root) return;
    const blocks = new Set(nodes);
    const root = this.root;
    // By the block each lies in: comparing positions walks long runs of siblings in a big document.
    const inside = (group: HitGroup) => {
      for (let node: Node | null = group.node; node && node !== root; node = node.parentNode) if (blocks.has(node)) return true;
      return false;
    };
    const going = this.groups.filter(inside);
    const staleGoing = this.stale.size > 0 ? Array.from(this.stale.values()).filter(inside) : [];
    if (going.length === 0 && staleGoing.length === 0) return;
    this.changing(() => {
      for (const group of staleGoing) this.stale.delete(group.node);
      this.restore(staleGoing);
      if (going.length === 0) return;
      const current = this.hits[this.index];
      const gone = new Set(going);
      this.restore(going);
      this.groups = this.groups.filter((group) => !gone.has(group));
      this.hits = hitsOf(this.groups);
      if (current && gone.has(current.group)) {
        // Found again at the same place: the index stays on it (a place not reached yet stays the goal).
        if (!this.carried) this.wanted = this.index;
        this.carried = true;
      } else if (current) {
        this.index = this.hits.indexOf(current);
      }
      // The next `extend` sets the index and the current mark again, even if it finds nothing.
      this.released = true;
    });
  }

  /** Moves to the next (+1) or previous (−1) occurrence, wrapping around, and scrolls to it. */
  step(delta: 1 | -1): void {
    if (this.hits.length === 0) return;
    this.changing(() => this.stepBy(delta));
  }

  private stepBy(delta: 1 | -1): void {
    const count = this.hits.length;
    const old = this.hits[this.index];
    this.index = wrapIndex(this.index, delta, count);
    this.wanted = this.index;
    this.carried = false;
    const hit = this.hits[this.index] as Hit;
    // Scrolled to first, while the document is as it was measured; then the
    // current class moves, and a far occurrence whose slice has not come yet
    // is marked with those shown around it.
    const t = performance.now();
    const centred = this.root !== null && this.centre(this.root, hit);
    if (!hit.group.marks && this.root) this.markNear(this.root, centred ? null : hit);
    if (old) old.group.marks?.[old.k]?.classList.remove(CURRENT_CLASS);
    const mark = this.markOf(hit);
    if (!mark) return;
    mark.classList.add(CURRENT_CLASS);
    if (!centred) this.reveal(mark);
    measured("reveal", t);
  }

  /**
   * Scrolls the container of `root` so that `hit` is in its middle, before
   * any mark goes in; false when the view cannot, or `hit` is not shown.
   * `locate` finds places through the old marks still in (by default those
   * still to be taken out in slices, which may split the hit's node).
   */
  private centre(root: Element, hit: Hit, locate?: Locate): boolean {
    // Nothing laid out (a hidden pane): nothing to scroll.
    if (!this.view.centre || !this.view.band(root)) return false;
    if (!locate && this.stale.size > 0) locate = locateThrough(Array.from(this.stale.values()));
    const at = this.extentOf(hit, locate);
    return at !== null && this.view.centre(root, at, hit.group.node);
  }

  /** Removes every mark, as closing the bar does; the next reapply counts its query as new. */
  clear(): void {
    this.stopSlices();
    this.text.pause();
    const t = performance.now();
    this.changing(() => this.restore(this.groups.concat(Array.from(this.stale.values()))));
    this.stale.clear();
    measured("clear", t);
    this.groups = [];
    this.hits = [];
    this.index = 0;
    this.wanted = 0;
    this.lastQuery = "";
    this.carried = false;
    this.revealPending = false;
  }

  /**
   * Marks what the reader sees after this search: the occurrences around the
   * current one when it is to be scrolled to (`reveal`), else those around
   * the screen; then the current one. The rest follow in slices.
   */
  private show(root: Element, reveal: boolean, near?: HitGroup[] | null, centred = false): void {
    const hit = this.hits[this.index];
    // Old marks away from the screen may still be to take out.
    if (!hit) return this.scheduleSlices();
    let t = performance.now();
    // Scrolled to before the marks go in (see `centre`), when not done yet.
    if (reveal && !centred) centred = this.centre(root, hit);
    if (this.hits.length <= MARKS_AT_ONCE) {
      for (const group of this.groups) this.wrap(group);
    } else {
      this.markNear(root, reveal && !centred ? hit : null, near);
    }
    const mark = this.markOf(hit);
    t = measured("wrap", t);
    if (mark) {
      mark.classList.add(CURRENT_CLASS);
      if (reveal && !centred) this.reveal(mark);
    }
    measured("reveal", t);
    this.scheduleSlices();
  }

  /**
   * Marks the occurrences within a screen above and below what the scroll
   * container of `root` shows, or would show with `centre` in its middle
   * (`near`, when they have been measured already).
   * Everything is measured before the first mark goes in: a measure after a
   * change would lay the whole document out again.
   */
  private markNear(root: Element, centre: Hit | null, near = this.nearGroups(root, centre)): void {
    // Nothing laid out (a hidden pane): no screen to serve first.
    for (const group of near ?? this.groups) this.wrap(group);
  }

  /**
   * The groups of occurrences near the screen (see `screen`), and the old
   * marks still to be taken out that lie on it, which go at once; null when
   * nothing is laid out.
   */
  private nearGroups(root: Element, centre: Hit | null): HitGroup[] | null {
    const t = performance.now();
    const stale = Array.from(this.stale.values());
    // Old marks still to be taken out may split the nodes measured.
    const locate = stale.length > 0 ? locateThrough(stale) : undefined;
    const screen = this.screen(root, centre, locate);
    const near = screen && this.groupsWithin(this.groups, screen, locate);
    const shown = screen && stale.length > 0 ? this.groupsWithin(stale, screen) : [];
    measured("measure", t);
    for (const group of shown) {
      this.stale.delete(group.node);
      this.restore([group]);
    }
    return near;
  }

  /**
   * A screen above and below what the scroll container of `root` shows, or
   * would show with `centre` in its middle; null when nothing is laid out.
   * `locate` finds a place in the text of a node that old marks still split.
   */
  private screen(root: Element, centre: Hit | null, locate?: Locate): Band | null {
    const band = this.view.band(root);
    if (!band) return null;
    const height = band.bottom - band.top;
    let seen = band;
    const at = centre && this.extentOf(centre, locate);
    if (at) {
      const middle = (at.top + at.bottom) / 2;
      seen = { top: middle - height / 2, bottom: middle + height / 2 };
    }
    return { top: seen.top - height, bottom: seen.bottom + height };
  }

  /** The groups of `groups` (in document order) whose first occurrence lies in `screen`. */
  private groupsWithin(groups: readonly HitGroup[], screen: Band, locate?: Locate): HitGroup[] {
    const { top: from, bottom: to } = screen;
    // An occurrence with no box (in a closed section) counts as above: it
    // neither stops the halving nor ends the run of near ones.
    const topOf = (group: HitGroup) => {
      const top = this.extentOf({ group, k: 0 }, locate)?.top;
      return top === undefined || Number.isNaN(top) ? Number.NEGATIVE_INFINITY : top;
    };
    // Occurrences lie down the page in document order: the first one near is
    // found by halving, and the text node before it may run into the band.
    let low = 0;
    let high = groups.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (topOf(groups[middle] as HitGroup) < from) low = middle + 1;
      else high = middle;
    }
    const near: HitGroup[] = [];
    for (let i = Math.max(0, low - 1); i < groups.length; i++) {
      const group = groups[i] as HitGroup;
      const top = topOf(group);
      if (top > to) break;
      if (top !== Number.NEGATIVE_INFINITY) near.push(group);
    }
    return near;
  }

  /** Where an occurrence is on screen. */
  private extentOf(hit: Hit, locate?: Locate): Band | null {
    const { group, k } = hit;
    if (group.marks) {
      const mark = group.marks[k];
      return mark ? this.view.extent(mark) : null;
    }
    const start = group.spans[2 * k] as number;
    const end = group.spans[2 * k + 1] as number;
    if (!locate) return this.view.extent(group.node, start, end);
    const [node, at] = locate(group.node, start);
    return this.view.extent(node, at, Math.min(node.data.length, at + end - start));
  }

  /** The occurrences of `needle` (lower-cased) in `root` from the text read ahead; null when it is not ready. */
  private fromIndex(root: Element, needle: string): HitGroup[] | null {
    const t = performance.now();
    const found = this.text.search(root, needle, MAX_MARKS);
    if (!found) return null;
    const groups = found.map(hitGroup);
    measured("search", t);
    return groups;
  }

  /**
   * Makes the marks still to come, a slice per task, in document order; the
   * first slice after the next frame (`afterFrame`).
   */
  private scheduleSlices(afterFrame = true): void {
    if (this.cancelSlice || (this.stale.size === 0 && !this.groups.some((group) => !group.marks))) return;
    const slice = () => {
      this.cancelSlice = null;
      const t = performance.now();
      this.changing(() => {
        // Old marks out first, then new ones in, both counted against the slice.
        let made = 0;
        for (const [node, group] of this.stale) {
          const count = group.marks?.length ?? 0;
          if (made > 0 && (made + count > MARKS_PER_SLICE || performance.now() - t > SLICE_MS)) break;
          this.stale.delete(node);
          this.restore([group]);
          made += count;
        }
        for (const group of this.groups) {
          if (this.stale.size > 0) break;
          if (group.marks) continue;
          if (made > 0 && (made + group.spans.length / 2 > MARKS_PER_SLICE || performance.now() - t > SLICE_MS)) break;
          this.wrap(group);
          made += group.spans.length / 2;
        }
      });
      measured("slice", t);
      this.scheduleSlices(false);
    };
    this.cancelSlice = this.schedule(slice, afterFrame);
  }

  /**
   * Takes the marks of `groups` out. If that did not give back each node's
   * text as it was searched, the document is not the one the index was read
   * from: it is read again, and the answer is false.
   */
  private restore(groups: readonly HitGroup[]): boolean {
    const usual = clearMatches(marksOf(groups));
    if (!usual || groups.some((group) => group.marks && (!group.node.isConnected || group.node.data !== group.data))) {
      this.text.changed();
      return false;
    }
    return true;
  }

  /** What find has changed in the document now, for reading it; null while marks of an earlier document may remain. */
  private readonly findChanges = (): FindChanges | null => {
    if (this.forgotten.some((mark) => mark.isConnected)) return null;
    const whole = new Map<Text, string>();
    const made = new Set<Node>();
    for (const group of this.groups.concat(Array.from(this.stale.values()))) {
      if (!group.marks || group.marks.length === 0) continue;
      whole.set(group.node, group.data);
      for (const node of group.made) made.add(node);
    }
    return { whole, made };
  };

  private stopSlices(): void {
    this.cancelSlice?.();
    this.cancelSlice = null;
  }

  /** `groups` without its last `count`. */
  private groupsBefore(groups: readonly HitGroup[], count: number): readonly HitGroup[] {
    return count > 0 ? groups.slice(0, groups.length - count) : groups;
  }

  /** The mark of `hit`, made now if its slice has not come yet. */
  private markOf(hit: Hit): HTMLElement | undefined {
    this.wrap(hit.group);
    return hit.group.marks?.[hit.k];
  }

  /** Marks a group, once, taking out first the old marks that still split its node. */
  private wrap(group: HitGroup): void {
    if (group.marks) return;
    const old = this.stale.get(group.node);
    if (old) {
      this.stale.delete(group.node);
      this.restore([old]);
    }
    wrapGroup(group);
  }

  /** Drops the occurrences from index `from` on, removing their marks and leaving their text whole. */
  private dropFrom(from: number): void {
    const last = this.hits[from - 1];
    const cut = this.hits[from] as Hit;
    const keepInCut = last?.group === cut.group ? cut.k : 0;
    const groupAt = this.groups.indexOf(cut.group);
    const gone = this.groups.splice(keepInCut > 0 ? groupAt + 1 : groupAt);
    if (keepInCut > 0) {
      // The group is cut inside: its marks past the limit go, its text stays one node.
      cut.group.spans = cut.group.spans.slice(0, 2 * keepInCut);
      cut.group.hits = cut.group.hits.slice(0, keepInCut);
      if (cut.group.marks) clearMatches(cut.group.marks.splice(keepInCut));
    }
    clearMatches(marksOf(gone));
    this.hits = hitsOf(this.groups);
  }

  private clamped(index: number): number {
    return Math.max(0, Math.min(index, this.hits.length - 1));
  }

  /** How many occurrences come before `node`, which holds none of them. */
  private insertionIndex(node: Node): number {
    const hits = this.hits;
    const anchor = (hit: Hit): Node => hit.group.marks?.[hit.k] ?? hit.group.node;
    const before = (hit: Hit) => (node.compareDocumentPosition(anchor(hit)) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
    // Parts are mostly put in after all the occurrences: one comparison then.
    if (hits.length === 0 || before(hits[hits.length - 1] as Hit)) return hits.length;
    let low = 0;
    let high = hits.length - 1;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (before(hits[middle] as Hit)) low = middle + 1;
      else high = middle;
    }
    return low;
  }
}
