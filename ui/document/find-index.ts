/**
 * The searchable text of one document, read once and kept, so that a query
 * is a single string search instead of a walk over every text node (a big
 * document has some 200 000 of them, and walking and lower-casing them all
 * took longer than anything else a search does).
 */

/**
 * Elements whose text is not searched: a diagram's drawing lays out its text
 * itself, and a mark inside it would break it; typeset math carries MathML
 * hidden beside what is shown, and a match there could never be seen.
 */
export const UNSEARCHED = "svg, math";

/** The text nodes inside drawings and formulas under `root`, which are few: passed over by every walk. */
export function unsearchedTexts(root: Element | DocumentFragment): Set<Node> {
  const doc = root.ownerDocument ?? document;
  const passedOver = new Set<Node>();
  for (const element of root.querySelectorAll(UNSEARCHED)) {
    const inside = doc.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = inside.nextNode(); node; node = inside.nextNode()) passedOver.add(node);
  }
  return passedOver;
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
export function occurrences(text: string, needle: string, limit: number, out: number[]): void {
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

/** The occurrences found in one text node: its text as it was searched, and start and end pairs in it. */
export interface NodeHits {
  node: Text;
  data: string;
  spans: number[];
}

/**
 * What find itself has changed in the document: the text nodes it split to
 * put marks in (with their whole text) and the nodes it made. The index is
 * of the document without marks, so it reads through them.
 */
export interface FindChanges {
  whole: ReadonlyMap<Text, string>;
  made: ReadonlySet<Node>;
}

/** Runs `work` after `delay` ms, in a task of its own; answers a function that cancels it. */
export type Later = (work: () => void, delay: number) => () => void;

const laterTask: Later = (work, delay) => {
  const timer = setTimeout(work, delay);
  return () => clearTimeout(timer);
};

/**
 * How long the document must stay unchanged before it is read: a big
 * document is put in by parts, and reading it between two of them would be
 * wasted.
 */
const QUIET_MS = 300;
/** Reading stops for other work once a slice has taken this long. */
const SLICE_MS = 8;

/**
 * Never in a text node: nodes are joined with it, so no occurrence runs from
 * one node into the next, and lower-casing the whole sees each node's ends as
 * the ends of a text (a final sigma stays final).
 */
const SEPARATOR = "\u0000";

/**
 * The index of one document's searchable text: every searchable text node
 * in document order, their text joined into one string, that string
 * lower-cased, and where each node starts in it. A query is then one search
 * of that string, and each hit finds its node by halving.
 *
 * It is read in short slices once the document has been quiet for a while,
 * and only while it is wanted (the find bar is open). A mutation observer
 * tells it of every change to the document: any change that find did not
 * make itself throws it away (it is read again at find's next query).
 * Find stops the observer while it changes the document itself (`hold`,
 * `resume`, in the same task); its own changes leave the index as it is,
 * since it is of the text without marks, which taking the marks out gives
 * back.
 */
export class DocumentText {
  private root: Element | null = null;
  private observer: MutationObserver | null = null;
  /** Whether the observer is connected: not while find changes the document itself. */
  private observing = false;
  private held = false;
  private nodes: Text[] = [];
  /** Where each node's text starts in `text`; one more entry, past the end. */
  private starts: number[] = [];
  private text = "";
  private lower = "";
  /** Some character grows when lower-cased: nodes are then searched one by one. */
  private grown = false;
  private state: "none" | "reading" | "ready" = "none";
  /** Whether find is open: only then is the text read (again). */
  private wanted = false;
  private cancel: (() => void) | null = null;
  /** While the text is being read: reads the rest of it now, in one go. */
  private finish: (() => void) | null = null;
  private changes: () => FindChanges | null = () => null;

  constructor(private readonly later: Later = laterTask) {}

  /** Whether a query can be answered from the index now. */
  get ready(): boolean {
    return this.state === "ready";
  }

  /**
   * Keeps an index of `root`, read once it has been quiet; `changes` tells
   * what find has changed in it at that time (null: not now).
   */
  want(root: Element, changes: () => FindChanges | null): void {
    this.changes = changes;
    this.wanted = true;
    let quiet = QUIET_MS;
    if (this.root !== root) {
      this.release();
      this.root = root;
      this.observer = new MutationObserver(() => this.changed());
      this.connect();
      // Nothing is known of its recent changes: read it now rather than lose the time.
      quiet = 0;
    }
    // Each query puts the reading off again: keys typed in a row are not
    // slowed by slices of a reading that the next key's marks would restart.
    if (this.state === "none") {
      this.cancel?.();
      this.cancel = this.later(() => this.read(), quiet);
    }
  }

  /**
   * Find is closed: the text is not read while it stays closed, but an index
   * already read is kept (and still dropped on any change), so that opening
   * find again on the same document finds it ready.
   */
  pause(): void {
    this.wanted = false;
    // Without an index to drop, the document's changes need not be watched.
    if (this.state !== "ready") this.release();
  }

  /** Forgets the index and stops watching. */
  release(): void {
    this.observer?.disconnect();
    this.observer = null;
    this.observing = false;
    this.root = null;
    this.forget();
  }

  /**
   * Find is about to change the document itself (put marks in or take them
   * out): the changes made by others so far are taken note of, and the
   * observer stops watching until `resume`, so that find's own changes,
   * thousands of nodes, cost no records.
   */
  hold(): void {
    this.held = true;
    if (!this.observer || !this.observing) return;
    if (this.observer.takeRecords().length > 0) this.changed();
    this.observer.disconnect();
    this.observing = false;
  }

  /** Find is done changing the document: the observer watches again. */
  resume(): void {
    this.held = false;
    this.connect();
    // A reading in progress has walked part of the old state: it starts over.
    if (this.state === "reading") {
      this.forget();
      if (this.wanted) this.cancel = this.later(() => this.read(), QUIET_MS);
    }
  }

  private connect(): void {
    if (!this.observer || !this.root || this.observing || this.held) return;
    this.observer.observe(this.root, { childList: true, characterData: true, subtree: true });
    this.observing = true;
  }

  /**
   * The document changed in a way the index cannot follow: it is thrown
   * away, and read again only when find next wants it (a query, the bar
   * opened), not on its own: a big document put in by parts would otherwise
   * be read again and again while it arrives.
   */
  changed(): void {
    // Find is closed and its index gone: nothing is left to watch for.
    if (!this.wanted && !this.held) this.release();
    else this.forget();
  }

  /**
   * The occurrences of `needle` (lower-cased) in `root`, at most `limit`,
   * grouped by text node in document order; null when there is no index of
   * `root` ready.
   */
  search(root: Element, needle: string, limit: number): NodeHits[] | null {
    if (root !== this.root) return null;
    // Part read already: the rest is read now, which costs less than a walk
    // over the whole, and leaves the index ready for the next key.
    if (this.state === "reading") this.finish?.();
    if (this.state !== "ready") return null;
    const found: NodeHits[] = [];
    if (needle.length === 0 || limit <= 0 || needle.includes(SEPARATOR)) return found;
    const { nodes, starts, text, lower } = this;
    if (this.grown) {
      let count = 0;
      for (let i = 0; i < nodes.length && count < limit; i++) {
        const data = text.slice(starts[i], (starts[i + 1] as number) - 1);
        const spans: number[] = [];
        occurrences(data, needle, limit - count, spans);
        if (spans.length === 0) continue;
        found.push({ node: nodes[i] as Text, data, spans });
        count += spans.length / 2;
      }
      return found;
    }
    let node = -1;
    let group: NodeHits | null = null;
    let count = 0;
    for (let at = lower.indexOf(needle); at >= 0 && count < limit; at = lower.indexOf(needle, at + needle.length)) {
      if (node < 0 || at >= (starts[node + 1] as number)) {
        // The node holding `at`: the last that starts at or before it.
        let low = node + 1;
        let high = nodes.length - 1;
        while (low < high) {
          const middle = (low + high + 1) >> 1;
          if ((starts[middle] as number) <= at) low = middle;
          else high = middle - 1;
        }
        node = low;
        const start = starts[node] as number;
        group = { node: nodes[node] as Text, data: text.slice(start, (starts[node + 1] as number) - 1), spans: [] };
        found.push(group);
      }
      const start = at - (starts[node] as number);
      group?.spans.push(start, start + needle.length);
      count++;
    }
    return found;
  }

  private forget(): void {
    this.cancel?.();
    this.cancel = null;
    this.finish = null;
    this.state = "none";
    this.nodes = [];
    this.starts = [];
    this.text = "";
    this.lower = "";
  }

  /** Reads the document in slices, each a task of its own. */
  private read(): void {
    this.cancel = null;
    const root = this.root;
    const changes = this.changes();
    if (!root || !changes) return;
    this.state = "reading";
    const passedOver = unsearchedTexts(root);
    const walker = (root.ownerDocument ?? document).createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const nodes: Text[] = [];
    const starts: number[] = [];
    const parts: string[] = [];
    let at = 0;
    let spent = 0;
    const slice = (budget = SLICE_MS) => {
      this.cancel = null;
      const t = performance.now();
      for (;;) {
        for (let i = 0; i < 512; i++) {
          const node = walker.nextNode() as Text | null;
          if (!node) {
            starts.push(at);
            this.nodes = nodes;
            this.starts = starts;
            this.text = parts.join(SEPARATOR);
            this.lower = this.text.toLowerCase();
            this.grown = this.lower.length !== this.text.length;
            this.state = "ready";
            this.finish = null;
            const end = performance.now();
            spent += end - t;
            // Recorded for the benchmarks: the time spent reading, not the time it took.
            const name = "sorvel:find-index";
            performance.clearMeasures(name);
            performance.measure(name, { start: end - spent, end });
            return;
          }
          if (passedOver.has(node) || changes.made.has(node)) continue;
          const data = changes.whole.get(node) ?? node.data;
          if (data.length === 0) continue;
          nodes.push(node);
          starts.push(at);
          parts.push(data);
          at += data.length + 1;
        }
        if (performance.now() - t >= budget) break;
      }
      spent += performance.now() - t;
      this.cancel = this.later(slice, 0);
    };
    this.finish = () => {
      this.cancel?.();
      slice(Number.POSITIVE_INFINITY);
    };
    slice();
  }
}
