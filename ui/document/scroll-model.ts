/**
 * The reading position: where in a document the reader is, kept so that they
 * stay on the same text when the file changes under them (a tool appends to
 * it, a section above is rewritten) or is reopened after a restart.
 *
 * A position is anchored to the source line of the block at the top edge of
 * the view plus the pixel offset inside that block. The scroll fraction is the
 * fallback whenever that anchor cannot be trusted, and two states bypass the
 * anchor altogether: "at the top" and "following the tail".
 *
 * The rules are pure functions at the top of this file. `ScrollKeeper` at the
 * bottom applies them to a real scroller and document element; it knows
 * nothing of React, so the pane only forwards its events to it.
 */

/**
 * A reading position. The field names are also the keys of the session
 * record, so renaming one breaks stored sessions.
 */
export interface ScrollPos {
  /** Scroll offset over scroll range, in [0, 1]; 0 when nothing scrolls. */
  readonly ratio: number;
  /** `data-source-line` of the block at the top edge, or null when there is no usable anchor. */
  readonly line: number | null;
  /** That block's `data-source-line-end` (exclusive). */
  readonly endLine: number | null;
  /** CSS pixels between the block's top and the view's top edge. */
  readonly offset: number;
  /** The block's rendered height when the position was taken. */
  readonly blockH: number;
  /** The view was at the very top. */
  readonly atTop: boolean;
  /** The view was within the tail threshold of the bottom; never together with `atTop`. */
  readonly atTail: boolean;
}

export const defaultScrollPos: ScrollPos = Object.freeze({
  ratio: 0,
  line: null,
  endLine: null,
  offset: 0,
  blockH: 0,
  atTop: true,
  atTail: false,
});

/** The path and text of a rendered document. */
export interface DocumentText {
  readonly path: string;
  readonly content: string;
}

/** The part of a rectangle the model reads; a `DOMRect` is one. */
export interface BlockRect {
  readonly top: number;
  readonly bottom: number;
}

/** The scroll geometry of the view, in CSS pixels. */
export interface ViewMetrics {
  readonly scrollTop: number;
  readonly scrollHeight: number;
  readonly clientHeight: number;
}

/** Below this bottom gap, in CSS pixels, a short view still counts as following the tail. */
export const MIN_TAIL_THRESHOLD = 32;
/** Scroll events this close to the offset the model set itself are its own. */
export const OWN_SCROLL_SLACK = 1;

function isFiniteNumber(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, v));
}

/**
 * How close to the bottom a reader must be to keep following a growing file:
 * a fixed minimum so short views still get a usable margin, and a share of the
 * view so tall ones do not demand pixel precision.
 */
export function tailThreshold(visibleHeight: number): number {
  return Math.max(MIN_TAIL_THRESHOLD, 0.05 * visibleHeight);
}

/**
 * How far a line target may land from the fraction target before it is
 * suspected to be a different text that happens to sit on the same line.
 */
export function restoreTolerance(visibleHeight: number): number {
  return 3 * visibleHeight;
}

export function scrollRange(view: Pick<ViewMetrics, "scrollHeight" | "clientHeight">): number {
  return Math.max(0, view.scrollHeight - view.clientHeight);
}

/**
 * The offset the model may give the view: never a non-finite number and never
 * outside the scroll range, whatever a stored position held.
 */
export function clampScrollOffset(wanted: number, range: number): number {
  return isFiniteNumber(wanted) ? clamp(wanted, 0, Math.max(0, range)) : 0;
}

/**
 * Whether a scroll event came from the model's own last scroll. The engine
 * rounds offsets to device pixels, so the reported offset may differ slightly
 * from the one that was set.
 */
export function isOwnScroll(target: number | null, scrollTop: number): boolean {
  return target !== null && Math.abs(scrollTop - target) <= OWN_SCROLL_SLACK;
}

/** A position for a bare scroll fraction, as older sessions stored it. */
export function scrollPosFromRatio(ratio: number): ScrollPos {
  const r = isFiniteNumber(ratio) ? clamp(ratio, 0, 1) : 0;
  return { ...defaultScrollPos, ratio: r, atTop: r === 0 };
}

/**
 * A valid position from a stored value of any shape, or null when the value is
 * not a record at all (the owner then starts from `defaultScrollPos`).
 */
export function sanitizeScrollPos(v: unknown): ScrollPos | null {
  // A JSON array is not a stored position either, though `typeof` calls it an object.
  if (typeof v !== "object" || v === null || Array.isArray(v)) return null;
  const rec = v as Record<string, unknown>;
  const line = (x: unknown) => (isFiniteNumber(x) && x >= 0 ? Math.floor(x) : null);
  const length = (x: unknown) => (isFiniteNumber(x) ? Math.max(0, x) : 0);
  return {
    ratio: isFiniteNumber(rec.ratio) ? clamp(rec.ratio, 0, 1) : 0,
    line: line(rec.line),
    endLine: line(rec.endLine),
    offset: length(rec.offset),
    blockH: length(rec.blockH),
    atTop: rec.atTop === true,
    atTail: rec.atTail === true,
  };
}

/**
 * Where a line of the old text lies in the new text, or null when the edit
 * touched it. The edit is taken as one changed region between the longest
 * common head and tail, which is what appending, inserting or rewriting one
 * section produce; lines before it keep their number, lines after it move by
 * the change in length.
 */
export function remapLine(oldText: string, newText: string, line: number): number | null {
  if (!isFiniteNumber(line) || line < 0) return null;
  if (oldText === newText) return line;
  const a = oldText.split("\n");
  const b = newText.split("\n");
  const shorter = Math.min(a.length, b.length);
  let head = 0;
  while (head < shorter && a[head] === b[head]) head++;
  // The tail may not reach into the head, or a line would count twice.
  const tailLimit = Math.min(a.length - head, b.length - head);
  let tail = 0;
  while (tail < tailLimit && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  if (line < head) return line;
  if (line >= a.length - tail) return line + (b.length - a.length);
  return null;
}

/**
 * The position carried over an edit of its file: the anchor line moves with
 * the text, the end line by the same amount; both become null when the
 * anchored block itself was edited. Fraction and offsets stay as they were.
 */
export function remapScrollPos(pos: ScrollPos, oldText: string, newText: string): ScrollPos {
  if (pos.line === null) return pos;
  const line = remapLine(oldText, newText, pos.line);
  const shift = line === null ? 0 : line - pos.line;
  const endLine = line === null || pos.endLine === null ? null : pos.endLine + shift;
  return { ...pos, line, endLine };
}

/** Whether going from `previous` to `shown` is an edit of the same file, so lines must be remapped. */
export function isEditOf(previous: DocumentText | null, shown: DocumentText): boolean {
  return previous !== null && previous.path === shown.path && previous.content !== shown.content;
}

/**
 * The line a bare scroll fraction names in a text: where the fraction falls
 * among its lines. The parse worker chooses the first pieces of a document
 * by it, and the keeper holds the view there until the whole is in.
 */
export function fractionLine(ratio: number, text: string): number {
  let lines = 1;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) lines++;
  return Math.max(0, Math.floor(ratio * lines));
}

/**
 * The block at the view's top edge `y` and how far below its top the edge
 * lies. Block tops must not decrease in document order. The walk starts at
 * `hint` (where the last search ended), so successive searches while the
 * reader scrolls read only a few rectangles.
 *
 * Nested blocks share their top (a list, its first item, the item's
 * paragraph); the walk settles on the last of them in document order, the
 * innermost, which carries the narrowest line range.
 */
export function findTopBlock(
  count: number,
  rect: (index: number) => BlockRect,
  y: number,
  hint: number,
): { index: number; offset: number } | null {
  if (count <= 0) return null;
  let s = isFiniteNumber(hint) ? clamp(Math.floor(hint), 0, count - 1) : 0;
  let r = rect(s);
  while (s > 0 && r.top > y) r = rect(--s);
  // Invariant: block s starts at or above y, or s is 0.
  while (s + 1 < count) {
    const next = rect(s + 1);
    if (next.top > y) break;
    s++;
    r = next;
  }
  if (r.top > y) return { index: s, offset: 0 };
  const h = Math.max(0, r.bottom - r.top);
  if (r.bottom > y) return { index: s, offset: Math.min(y - r.top, Math.max(0, h - 1)) };
  // The edge falls in the gap after block s (a margin, or the rest of a
  // block around it): the offset runs on past its end, so that a restore
  // puts the very same pixel at the edge, not the next block's top.
  if (s + 1 < count) return { index: s, offset: y - r.top };
  return { index: s, offset: Math.max(0, h - 1) };
}

/**
 * Whether the top-level blocks now in `documentElement`, of the document
 * `text`, can show the place `pos` on it (the blocks of a document still
 * arriving may cover only a part of it): they hold its line, or for a place
 * kept by its fraction alone, the line that fraction names. Either end of
 * the document can always be shown, as the view's own top or bottom.
 */
export function blocksHoldPlace(documentElement: Element, pos: ScrollPos, text: string): boolean {
  if (pos.atTop || pos.atTail) return true;
  const line = pos.line ?? fractionLine(pos.ratio, text);
  let from: number | null = null;
  for (let block = documentElement.firstElementChild; block && from === null; block = block.nextElementSibling) {
    from = lineMark(block, "data-source-line");
  }
  let to: number | null = null;
  for (let block = documentElement.lastElementChild; block && to === null; block = block.previousElementSibling) {
    to = lineMark(block, "data-source-line-end");
  }
  return from !== null && to !== null && from <= line && line < to;
}

/**
 * The last block, in document order, that starts at or before `line`, and
 * whether it starts exactly there. Among blocks starting on the same line the
 * innermost (last) one is found, matching what `findTopBlock` anchors to.
 */
export function findBlockForLine(
  lines: readonly number[],
  line: number,
): { index: number; exact: boolean } | null {
  const first = lines[0];
  if (first === undefined || !isFiniteNumber(line) || first > line) return null;
  let lo = 0;
  let hi = lines.length - 1;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if ((lines[mid] as number) <= line) lo = mid;
    else hi = mid - 1;
  }
  return { index: lo, exact: lines[lo] === line };
}

/**
 * The offset inside a block that changed height since the position was taken
 * (a theme change, a wider window, a diagram drawn). An offset that still
 * falls inside the block is kept as it is, so the same text stays at the edge
 * when only later parts of the block grew; one that no longer fits is scaled
 * by the change of height, or put on the block's last pixel when its old
 * height is unknown. An offset taken in the gap after the block (at or past
 * its old height) keeps its distance past the block's end.
 */
export function scaleOffset(offset: number, oldH: number, newH: number): number {
  const h = isFiniteNumber(newH) && newH > 0 ? newH : 0;
  const last = Math.max(0, h - 1);
  if (!isFiniteNumber(offset) || offset <= 0) return 0;
  if (isFiniteNumber(oldH) && oldH > 0 && offset >= oldH) return h + (offset - oldH);
  if (offset < h) return offset;
  if (isFiniteNumber(oldH) && oldH > 0) return Math.min(last, (offset * h) / oldH);
  return last;
}

/**
 * Capture without the block anchor: the fraction and the two edge states.
 * The anchor is only looked for when neither edge state holds.
 */
export function positionFromView(view: ViewMetrics): ScrollPos {
  const range = scrollRange(view);
  const ratio = range > 0 ? clamp(view.scrollTop / range, 0, 1) : 0;
  const atTop = view.scrollTop <= 0;
  const atTail = !atTop && range > 0 && range - view.scrollTop <= tailThreshold(view.clientHeight);
  return { ratio, line: null, endLine: null, offset: 0, blockH: 0, atTop, atTail };
}

/**
 * Whether a line target may be used instead of the fraction target. A match
 * far from where the fraction says the reader was probably names other text
 * (the file changed while another one was shown); only an exact match for a
 * position taken while this file stayed shown is trusted regardless.
 */
export function acceptLineTarget(
  lineTarget: number,
  fractionTarget: number,
  exact: boolean,
  trusted: boolean,
  visibleHeight: number,
): boolean {
  if (!isFiniteNumber(lineTarget)) return false;
  if (exact && trusted) return true;
  return Math.abs(lineTarget - fractionTarget) <= restoreTolerance(visibleHeight);
}

function lineMark(element: Element, name: string): number | null {
  const value = element.getAttribute(name);
  // Number("") is 0, which would anchor a malformed mark to the first line.
  if (value === null || value.trim() === "") return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

/**
 * Keeps one pane's reading position: captures it while the reader scrolls and
 * restores it after every render. It holds the state the rules need between
 * calls and does the only DOM reads and writes the model makes; the pane
 * forwards its render pass, diagram pass, `details` toggles, scroll events and
 * frame updates to it.
 */
export class ScrollKeeper {
  private readonly view: HTMLElement;
  private readonly documentElement: Element;
  private readonly report: (pos: ScrollPos) => void;

  /** Marked blocks with a height, in document order, and their start lines. */
  private blocks: Element[] = [];
  private lines: number[] = [];
  private hint = 0;
  private current: ScrollPos = defaultScrollPos;
  private scrolledByReader = false;
  private trust = false;
  private target: number | null = null;
  /** The reader scrolled and the frame update has not captured it yet. */
  private captureDue = false;
  /** The scroll offset as the model last set or read it: another means someone else scrolled. */
  private known: number | null = null;
  /**
   * Only part of the document is in place: a line target cannot be checked
   * against the scroll fraction, which still measures the part.
   */
  private partial = false;
  /**
   * While only part of a document is in place, the block that stands in for
   * a position without a line (see `anchorPart`); dropped once the reader
   * scrolls or the whole is in.
   */
  private partAnchor: ScrollPos | null = null;
  /** The document is leaving the page but for the blocks on screen (see `hold`). */
  private held = false;

  /**
   * `view` is the pane's scroll container, `documentElement` the element the
   * document is rendered into; `report` receives every captured position and
   * the one carried over an edit (the pane's `onScrollPos`).
   */
  constructor(view: HTMLElement, documentElement: Element, report: (pos: ScrollPos) => void) {
    this.view = view;
    this.documentElement = documentElement;
    this.report = report;
  }

  /** The reader has scrolled since the last render pass. */
  get userScrolled(): boolean {
    return this.scrolledByReader;
  }

  /** An exact line match may be applied however far it lands from the fraction. */
  get trusted(): boolean {
    return this.trust;
  }

  /**
   * The reader's position: the owner's, the one remapped over an edit, or
   * the one captured since. While a document is shown in part, a position
   * without a line is applied through a stand-in block (`anchorPart`).
   */
  get position(): ScrollPos {
    return this.current;
  }

  /** How many blocks the index holds. */
  get indexedBlocks(): number {
    return this.blocks.length;
  }

  /**
   * Steps 5 to 8 of the render pass, after the new document is in place and
   * before it is painted: forget the reader's scrolling, index the new
   * blocks, decide whether an exact line match is trusted, and restore.
   * `previous` is the document of the last pass, or null on the first.
   */
  renderPass(pos: ScrollPos, previous: DocumentText | null, shown: DocumentText, partial = false): void {
    this.held = false;
    this.partial = partial;
    this.partAnchor = null;
    this.scrolledByReader = false;
    this.captureDue = false;
    this.rebuildIndex();
    this.setTrust(previous, shown.path);
    this.setPosition(pos);
    this.restore(previous, shown);
    if (partial) this.anchorPart(shown);
  }

  /**
   * A position without a line (the reader's block was rewritten, or only a
   * fraction is known) is kept by its scroll fraction. On a document still
   * arriving that fraction measures the part in place, and the view would
   * slide through the text as the rest comes in. Until the whole is in, the
   * view is held instead on the block at the line the fraction names
   * (`fractionLine`: the worker chose the first pieces to cover it); the
   * whole then gets its fraction, as a render in one pass would. That puts
   * the top edge up to the fraction of a view higher: the scroll range ends
   * a view before the text, which the part in place cannot measure.
   */
  private anchorPart(shown: DocumentText): void {
    const pos = this.current;
    if (pos.line !== null || pos.atTop || pos.atTail || this.lines.length === 0) return;
    const found = findBlockForLine(this.lines, fractionLine(pos.ratio, shown.content)) ?? { index: 0, exact: false };
    const block = this.blocks[found.index] as Element;
    const rect = block.getBoundingClientRect();
    this.partAnchor = {
      ...pos,
      line: this.lines[found.index] as number,
      endLine: lineMark(block, "data-source-line-end"),
      offset: 0,
      blockH: rect.height,
    };
    this.restore(null);
  }

  /**
   * The rest of a document that was shown in part has arrived: the line
   * target is checked against the fraction of the whole, as a render in one
   * pass would have, unless the reader has moved on in the meantime.
   */
  settle(): void {
    if (!this.partial) return;
    this.partial = false;
    this.partAnchor = null;
    this.noteUnseenScroll();
    if (!this.scrolledByReader) this.restore(null);
  }

  /**
   * Adds the marked blocks of newly inserted nodes (top-level nodes of the
   * document element, in document order) to the index, where a rebuild
   * would have put them, without measuring the rest of the document again.
   */
  indexInserted(nodes: readonly ChildNode[], above = false): void {
    const found: Element[] = [];
    for (const node of nodes) {
      if (!(node instanceof Element)) continue;
      if (node.hasAttribute("data-source-line")) found.push(node);
      for (const inner of node.querySelectorAll("[data-source-line]")) found.push(inner);
    }
    const first = found.length > 0 ? lineMark(found[0] as Element, "data-source-line") : null;
    if (first === null) return;
    // The document indexed so far was replaced (the first pieces of a big
    // document take the place of its preview or of the text shown before):
    // its blocks are gone and measure as empty, and the new ones start
    // the index afresh.
    const firstKnown = this.blocks[0];
    if (firstKnown !== undefined && !this.documentElement.contains(firstKnown)) {
      this.blocks = [];
      this.lines = [];
      this.hint = 0;
    }
    // Pieces inserted below all others go at the end, as a rebuild would
    // meet them (so footnotes, shown last but written anywhere, are left out
    // the same way); pieces inserted above the first ones go where their
    // lines belong, and only while their lines stay in order.
    let at = this.lines.length;
    if (above) {
      let lo = 0;
      let hi = this.lines.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if ((this.lines[mid] as number) <= first) lo = mid + 1;
        else hi = mid;
      }
      at = lo;
    }
    const next = at < this.lines.length ? (this.lines[at] as number) : Infinity;
    const blocks: Element[] = [];
    const lines: number[] = [];
    let last = at > 0 ? (this.lines[at - 1] as number) : -Infinity;
    for (const element of found) {
      const line = lineMark(element, "data-source-line");
      if (line === null || line < last || line > next || !(element.getBoundingClientRect().height > 0)) continue;
      blocks.push(element);
      lines.push(line);
      last = line;
    }
    this.blocks.splice(at, 0, ...blocks);
    this.lines.splice(at, 0, ...lines);
    if (this.hint >= at) this.hint += blocks.length;
  }

  /**
   * After a diagram pass that drew something: drawings replaced code blocks of
   * another height, so the anchor is applied again unless the reader has
   * already moved on. Lines are not remapped a second time.
   */
  afterDiagrams(): void {
    this.rebuildIndex();
    this.noteUnseenScroll();
    if (!this.scrolledByReader) this.restore(null);
  }

  /**
   * The document changed size without a new render: an image finished
   * loading, a web font arrived, the window got narrower. Whatever grew or
   * shrank above the reading place would otherwise push the reader's text
   * away, and the next reload would faithfully bring back the shifted place.
   * So the anchor is applied again: the block at the top edge stays put. The
   * position is the one restored last or, once the reader has scrolled, the
   * one captured last; a scroll not yet captured wins, since the capture that
   * follows it reads the view as it now is.
   */
  keepPlace(): void {
    if (this.scrolledByReader && this.captureDue) return;
    this.restore(null);
  }

  /**
   * Text is about to go in above the reading place, and the owner puts the
   * view back with `aboveInserted` once it is in. The reader's place is
   * taken first, on the view they saw: also a scroll whose event has not
   * come yet.
   */
  aboveInserting(): void {
    this.noteUnseenScroll();
    if (this.scrolledByReader) this.capture();
  }

  /** Text went in above the reading place, its place taken just before: the view goes back on the reader's block. */
  aboveInserted(): void {
    this.restore(null);
  }

  /**
   * A scroll whose event has not come yet (a wheel turn, or a jump of the
   * page's such as a find hit revealed in the same task) shows as an offset
   * other than the one the model last set or read: it is the reader's.
   */
  private noteUnseenScroll(): void {
    if (this.known === null || this.view.scrollTop === this.known) return;
    this.scrolledByReader = true;
    this.captureDue = true;
  }

  /**
   * The frame update's part: capture while the reader is scrolling, never
   * for the model's own scrolls. Returns the position reported, if any.
   */
  captureIfScrolled(): ScrollPos | null {
    return this.scrolledByReader ? this.capture() : null;
  }

  /**
   * Tells the owner the position kept: a place the reader scrolled to that
   * the render did not keep was reported already, and would stay with it.
   */
  reportPosition(): void {
    this.report(this.current);
  }

  /** The owner's position changed between render passes. */
  setPosition(pos: ScrollPos): void {
    this.current = pos;
    this.partAnchor = null;
  }

  /**
   * A position kept from an earlier visit, or another file shown in between,
   * may have gone stale; one taken while this file stayed shown has not.
   */
  setTrust(previous: DocumentText | null, filePath: string): void {
    this.trust = previous !== null && previous.path === filePath;
  }

  /**
   * Indexes the marked blocks that take up space. Runs after a render, after
   * diagrams were drawn and on every `details` toggle, never while scrolling:
   * blocks inside a closed `details` have no height and would otherwise be
   * found at the top edge.
   */
  rebuildIndex(): void {
    const blocks: Element[] = [];
    const lines: number[] = [];
    for (const element of this.documentElement.querySelectorAll("[data-source-line]")) {
      const line = lineMark(element, "data-source-line");
      if (line === null || !(element.getBoundingClientRect().height > 0)) continue;
      // Lines must not fall in document order: the search for a line is a
      // binary search. Footnotes, shown at the end but written anywhere,
      // are left out.
      if (lines.length > 0 && line < lines[lines.length - 1]!) continue;
      blocks.push(element);
      lines.push(line);
    }
    this.blocks = blocks;
    this.lines = lines;
    this.hint = clamp(this.hint, 0, Math.max(0, blocks.length - 1));
  }

  /** Every scroll the model makes goes through here, so it can tell its own scroll events apart. */
  setScrollOffset(wanted: number): void {
    const offset = clampScrollOffset(wanted, scrollRange(this.view));
    this.target = offset;
    this.view.scrollTop = offset;
    this.known = this.view.scrollTop;
  }

  /**
   * The view's scroll event. It only sets flags, no layout reads beyond the
   * offset; the pane then requests a frame update, which captures. Jumps made
   * by in-page links, the outline and find scroll elements into view
   * directly, so they count as the reader's own scrolling.
   */
  handleScroll(): void {
    const target = this.target;
    this.target = null;
    if (!isOwnScroll(target, this.view.scrollTop)) {
      this.scrolledByReader = true;
      this.captureDue = true;
    }
  }

  /**
   * The document is being taken out but for the blocks on screen, which
   * stand in for it until the next render pass (`keepOnlyScreen`). Until
   * then the view is not moved, and the reader's place is taken on the
   * blocks that stay: a reader who scrolls over them is reading there.
   */
  hold(): void {
    this.held = true;
    this.rebuildIndex();
  }

  /** The document stands in for itself until the next render pass (see `hold`). */
  get isHeld(): boolean {
    return this.held;
  }

  /**
   * The reader's place if they scrolled since the last render pass, taken
   * now: also a scroll that no frame has captured yet, or whose event has
   * not even come. Null when they did not scroll.
   */
  takeReaderPlace(): ScrollPos | null {
    this.noteUnseenScroll();
    return this.captureIfScrolled();
  }

  /** Takes the position now shown, reports it and returns it. */
  capture(): ScrollPos {
    // The indexed blocks left the page with the document they belonged to
    // (a big document's preview replaced by its first pieces) and the new
    // ones are not indexed yet: detached blocks measure as empty boxes at the
    // origin and would name the last of them. The reader's place is the one
    // last taken on the document they saw.
    const anchor = this.blocks[this.hint];
    if (anchor !== undefined && !anchor.isConnected) return this.current;
    this.captureDue = false;
    this.known = this.view.scrollTop;
    let pos = positionFromView(this.metrics());
    // The end of a document still arriving (its preview, its first pieces) is
    // not the end of the file: a reader who scrolled there is reading that
    // text, not waiting for the tail, and must stay on it as the rest comes.
    if (this.partial && pos.atTail) pos = { ...pos, atTail: false };
    // Standing in, the document has blocks only around where the reader
    // was: an edge beyond them lies in a gap that names no text, and the
    // nearest kept block would be the wrong place. The place taken before
    // stays.
    if (this.held && !pos.atTop && !pos.atTail && !this.edgeOnIndexedBlocks()) return this.current;
    if (!pos.atTop && !pos.atTail) {
      const found = findTopBlock(
        this.blocks.length,
        (i) => (this.blocks[i] as Element).getBoundingClientRect(),
        this.viewTop(),
        this.hint,
      );
      if (found) {
        this.hint = found.index;
        const block = this.blocks[found.index] as Element;
        pos = {
          ...pos,
          line: this.lines[found.index] as number,
          endLine: lineMark(block, "data-source-line-end"),
          offset: found.offset,
          blockH: block.getBoundingClientRect().height,
        };
      }
    }
    // The reader saw this position on this document: its exact line is good,
    // and it is the place to keep when the document changes size.
    this.trust = true;
    this.current = pos;
    this.partAnchor = null;
    this.report(pos);
    return pos;
  }

  /**
   * Puts the view on the current position. When `previous` and `shown` show
   * an edit of the same file, the anchor line is first carried over the edit
   * and the owner is told at once, since the stored line now names other text.
   */
  restore(previous: DocumentText | null, shown?: DocumentText): void {
    if (this.held) return;
    const range = scrollRange(this.view);
    let pos = (this.partial ? this.partAnchor : null) ?? this.current;
    if (pos.atTail) return this.setScrollOffset(range);
    if (pos.atTop || pos.line === null) return this.setScrollOffset(pos.atTop ? 0 : pos.ratio * range);

    if (shown !== undefined && isEditOf(previous, shown)) {
      pos = remapScrollPos(pos, (previous as DocumentText).content, shown.content);
      this.current = pos;
      this.report(pos);
    }

    const fractionTarget = pos.ratio * range;
    const found = pos.line === null ? null : findBlockForLine(this.lines, pos.line);
    if (found) {
      const rect = (this.blocks[found.index] as Element).getBoundingClientRect();
      const extra = found.exact ? scaleOffset(pos.offset, pos.blockH, rect.height) : 0;
      const lineTarget = this.view.scrollTop + (rect.top - this.viewTop()) + extra;
      if (this.partial || acceptLineTarget(lineTarget, fractionTarget, found.exact, this.trust, this.view.clientHeight)) {
        this.hint = found.index;
        return this.setScrollOffset(lineTarget);
      }
    }
    this.setScrollOffset(fractionTarget);
  }

  private metrics(): ViewMetrics {
    const { scrollTop, scrollHeight, clientHeight } = this.view;
    return { scrollTop, scrollHeight, clientHeight };
  }

  /** Whether the view's top edge lies on the span of the indexed blocks. */
  private edgeOnIndexedBlocks(): boolean {
    const first = this.blocks[0];
    const last = this.blocks[this.blocks.length - 1];
    if (first === undefined || last === undefined) return false;
    const y = this.viewTop();
    return first.getBoundingClientRect().top <= y && y < last.getBoundingClientRect().bottom;
  }

  /** The top of the scrolling area in client coordinates, like the blocks' rectangles. */
  private viewTop(): number {
    // Content scrolls under the padding edge, below any top border.
    return this.view.getBoundingClientRect().top + this.view.clientTop;
  }
}
