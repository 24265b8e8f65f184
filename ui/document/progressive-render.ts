/**
 * Renders one big document into its element a piece at a time, so the first
 * screen is painted early and the page stays responsive while the rest
 * arrives. The worker parses; here every piece is sanitised on its own,
 * prepared while detached, and inserted in document order around the first
 * pieces. Sanitising, inserting and measuring what went in take tasks of
 * their own, and the engine styles and lays out an insertion in the frame
 * between: no one of them holds the page for the sum of all. Pieces that go
 * in above the reading place are laid out and measured in the task that
 * inserts them, so that the reader's block is back in place before anything
 * can scroll. The passes that must see the document in order run in slices
 * of their own too: opened in its middle, a document's pieces below the
 * reading place become ordered all at once, when the last piece above goes
 * in.
 */
import { failureText, runParseJob } from "./parse-job";
import type { ParseCancel, ParseReply, ParseRequest, ReadingTarget } from "./parse-protocol";
import { sanitizePieces } from "./piece-reuse";
import type { OwnMarks } from "./sanitize";

/** How long one slice may sanitise and prepare pieces before it yields. */
export const SLICE_BUDGET_MS = 25;
/**
 * Prepared pieces go in once they add this share to what the document
 * holds: while the document is small, the number of insertions grows with
 * the logarithm of its size; past the cap below, with its size.
 */
const GROWTH = 1;
/**
 * ...but never more HTML than this in one go: the engine styles and lays
 * out what goes in before the next frame, and a bigger step would hold the
 * page for longer than a scroll can wait. Measured on the 1.4 M-character
 * benchmark document: steps of 200 000 characters take 55–80 ms each and
 * the whole document about 8% longer than steps of twice the size, which
 * take 110–140 ms.
 */
export const MAX_FLUSH_CHARS = 200_000;
/** How long the ordered passes may run in one task before they yield. */
export const ORDERED_BUDGET_MS = 20;
/** The most top-level nodes handed to the ordered passes in one call. */
const MAX_ORDERED_BATCH = 256;

export interface ProgressiveHooks {
  /** Prepares a sanitised piece while it is detached (images, math, buttons). */
  prepare(fragment: DocumentFragment): void;
  /** The first pieces are in place: the reader is put on the reading place now. */
  first(): void;
  /**
   * Pieces were inserted. `nodes` are their top-level nodes in document
   * order, `above` whether they went above the first pieces.
   */
  inserted?(nodes: ChildNode[], above: boolean): void;
  /**
   * Top-level nodes whose every predecessor in the document has been handed
   * here before: passes with a document-wide budget (file links) and those
   * that follow the document's order (find over new text) run on them. Every
   * inserted node comes here exactly once, in document order, and all of
   * them before `complete`; a few at a time, as many calls in one task as
   * fit in `ORDERED_BUDGET_MS`. Nodes inserted below the reading place come
   * in the task that inserts them as far as that budget goes, before the
   * engine styles them; the rest, and nodes whose predecessors went in
   * later, in tasks of their own.
   */
  ordered(nodes: ChildNode[]): void;
  /**
   * Pieces are about to go in above the first ones, while what is in the
   * document is laid out: a scroll of the reader's not yet taken is taken
   * now, on the view they saw, before the text above grows. Pieces that went
   * in above are laid out and handed to `measured` in the same task, so
   * that the view can be put back on the reader's block before anything
   * else scrolls it.
   */
  beforeAbove(): void;
  /**
   * Nodes inserted by an earlier `inserted` are laid out now: what measures
   * them (the scroll index) does it here, at no cost of its own (for pieces
   * above the reading place, in their own task, after a layout forced for
   * them). Every inserted node is measured once, and all of them before
   * `complete`.
   */
  measured(nodes: ChildNode[], above: boolean): void;
  /** Every piece is in place. */
  complete(): void;
  /** The pieces start over (the worker failed; the page parses instead): what was inserted is gone. */
  restarted(): void;
  /** Nothing more will come: an error stopped the render. */
  failed(error: string): void;
}

interface Source {
  start(request: ParseRequest, reply: (message: ParseReply) => void): void;
  cancel(): void;
}

let worker: Worker | null | undefined;
/** Who waits for the answer to each request sent to the worker. */
const replies = new Map<number, (message: ParseReply) => void>();

/**
 * After a big document, the worker holds the memo of its parse and the
 * garbage of its work: a few hundred megabytes with the benchmark
 * document, which only a reload or another visit of a big document uses.
 * Once no pane has shown one for this long, the worker goes, and a later
 * big document starts a new one (its first parse is then a whole one).
 */
export const PARSE_WORKER_IDLE_MS = 60_000;
/** The panes whose document the worker parses. */
const needing = new Set<object>();
let idleTimer: ReturnType<typeof setTimeout> | null = null;

/**
 * Tells whether the document `holder` (a pane) shows is one the worker
 * parses; a pane that goes away says false.
 */
export function needParseWorker(holder: object, needed: boolean): void {
  if (needed) {
    needing.add(holder);
    if (idleTimer !== null) clearTimeout(idleTimer);
    idleTimer = null;
    return;
  }
  if (!needing.delete(holder) || needing.size > 0) return;
  releaseWhenIdle();
}

function releaseWhenIdle(): void {
  if (idleTimer !== null) clearTimeout(idleTimer);
  idleTimer = setTimeout(() => {
    idleTimer = null;
    if (needing.size > 0 || !worker) return;
    // A job still running (a pane that moved on cancels its own) finishes first.
    if (replies.size > 0) return releaseWhenIdle();
    worker.terminate();
    worker = undefined;
  }, PARSE_WORKER_IDLE_MS);
}

/** The shared parse worker, or null where workers cannot run. */
function parseWorker(): Worker | null {
  if (worker !== undefined) return worker;
  let made: Worker | null;
  try {
    made = typeof Worker === "function" ? new Worker(new URL("./parse-worker.ts", import.meta.url), { type: "module" }) : null;
  } catch {
    made = null;
  }
  worker = made;
  if (made) {
    made.onmessage = (event: MessageEvent<ParseReply>) => {
      // A worker ended for idleness speaks no more for the one that replaced it.
      if (worker !== made) return;
      const message = event.data;
      const reply = replies.get(message.id);
      if (message.kind === "done" || message.kind === "failed") replies.delete(message.id);
      reply?.(message);
    };
    made.onerror = () => {
      if (worker !== made) return;
      // A worker that cannot load or has died is not tried again; its jobs fall back.
      worker?.terminate();
      worker = null;
      const waiting = [...replies];
      replies.clear();
      for (const [id, reply] of waiting) reply({ id, kind: "failed", error: "the parse worker stopped" });
    };
  }
  return worker;
}

function workerSource(): Source {
  let id: number | null = null;
  return {
    start(request, reply) {
      const w = parseWorker();
      if (!w) return reply({ id: request.id, kind: "failed", error: "no parse worker" });
      id = request.id;
      replies.set(id, (message) => {
        // A job answered to its end has nothing left to cancel in the worker.
        if (message.kind === "done" || message.kind === "failed") id = null;
        reply(message);
      });
      w.postMessage(request);
    },
    cancel() {
      if (id === null) return;
      replies.delete(id);
      worker?.postMessage({ cancel: id } satisfies ParseCancel);
      id = null;
    },
  };
}

/** The same replies, computed on the page: where there is no worker, or it failed. */
function pageSource(): Source {
  let cancelled = false;
  return {
    start(request, reply) {
      runParseJob(request, reply, () => cancelled).catch((error: unknown) =>
        reply({ id: request.id, kind: "failed", error: failureText(error) }),
      );
    },
    cancel() {
      cancelled = true;
    },
  };
}

let nextId = 1;

/**
 * One parse request, answered by the worker or, once the worker fails, by
 * the page from the start: `restarted` is told before the page's answers
 * come. A failure on the page reaches `receive` like any other reply.
 */
class Parse {
  private source: Source = workerSource();
  private onWorker = true;
  private cancelled = false;

  constructor(
    private readonly request: ParseRequest,
    private readonly receive: (message: ParseReply) => void,
    private readonly restarted: () => void,
  ) {}

  start(): void {
    this.source.start(this.request, (message) => this.answer(message));
  }

  cancel(): void {
    this.cancelled = true;
    this.source.cancel();
  }

  private answer(message: ParseReply): void {
    if (this.cancelled) return;
    if (message.kind !== "failed" || !this.onWorker) return this.receive(message);
    // Parsed on the page instead, from the start: slower, but the document is shown.
    this.onWorker = false;
    this.source = pageSource();
    this.restarted();
    this.start();
  }
}

export class ProgressiveRender {
  private readonly element: HTMLElement;
  private readonly hooks: ProgressiveHooks;
  private readonly marks: OwnMarks;
  private readonly parse: Parse;
  private cancelled = false;
  private firstFrom = 0;
  private firstTo = 0;
  /**
   * Pieces above the first ones go in just before the first of them, an
   * element (a piece starts with a block's tag), which nothing merges away.
   */
  private anchor: Element | null = null;
  private queue: { index: number; html: string }[] = [];
  private done = false;
  private scheduled = false;
  /** Inserted runs of pieces whose ordered passes are still to run. */
  private runs: { from: number; to: number; nodes: ChildNode[] }[] = [];
  /** HTML per slice, adjusted to what the last slice cost. */
  private sliceChars = 32_000;
  /** Runs sanitised and prepared, waiting to be inserted. */
  private prepared: { from: number; to: number; fragment: DocumentFragment; above: boolean; size: number }[] = [];
  private preparedChars = 0;
  private insertedChars = 0;
  /** Pieces before this index are all in place, their nodes waiting in `orderedNodes` or passed. */
  private frontier = 0;
  /** Top-level nodes whose predecessors are all in place, in document order; those before `orderedAt` are passed. */
  private orderedNodes: ChildNode[] = [];
  private orderedAt = 0;
  /** Nodes per ordered call, adjusted to what the last call cost. */
  private orderedBatch = 16;
  /** The last insertion below the first pieces, waiting for its layout (the next frame) and then its measuring task. */
  private unmeasured: ChildNode[][] = [];
  private isComplete = false;
  /** Every piece's HTML and first node, for a later render to keep what did not change. */
  private html: string[] = [];
  private starts: (ChildNode | null)[] = [];
  private startsKnown = true;

  constructor(
    element: HTMLElement,
    markdown: string,
    texts: Record<string, string>,
    marks: OwnMarks,
    target: ReadingTarget,
    hooks: ProgressiveHooks,
    document?: string,
  ) {
    this.element = element;
    this.hooks = hooks;
    this.marks = marks;
    this.parse = new Parse(
      { id: nextId++, markdown, texts, marks, target, document },
      (message) => this.receive(message),
      () => this.guarded(() => this.restart()),
    );
  }

  get complete(): boolean {
    return this.isComplete;
  }

  /** The complete document's pieces and where each begins, or null when that is not known. */
  pieces(): { html: string[]; starts: (ChildNode | null)[] } | null {
    if (!this.isComplete || !this.startsKnown || this.html.length !== this.starts.length) return null;
    return { html: this.html, starts: this.starts };
  }

  start(): void {
    this.parse.start();
  }

  cancel(): void {
    // What went in stays on screen until the next render replaces it: it is measured like the rest.
    if (!this.cancelled) this.measurePending();
    this.cancelled = true;
    this.parse.cancel();
  }

  /**
   * Measures the last insertion now if its task has not come yet: whoever
   * reads the reader's place (a capture, a resize) needs every block in
   * place measured. Layout is due then anyway.
   */
  measurePending(): void {
    if (this.unmeasured.length > 0 && !this.cancelled) this.measure();
  }

  /** Gives up: the owner shows the document some other way. */
  private fail(error: unknown): void {
    if (this.cancelled) return;
    this.cancel();
    this.hooks.failed(error instanceof Error ? error.message : String(error));
  }

  private receive(message: ParseReply): void {
    this.guarded(() => this.handle(message));
  }

  private guarded(work: () => void): void {
    if (this.cancelled) return;
    try {
      work();
    } catch (error) {
      this.fail(error);
    }
  }

  /** The pieces start over on the page: what the worker's brought is gone. */
  private restart(): void {
    this.queue = [];
    this.runs = [];
    this.prepared = [];
    this.preparedChars = 0;
    this.frontier = 0;
    this.orderedNodes = [];
    this.orderedAt = 0;
    this.unmeasured = [];
    this.done = false;
    this.anchor = null;
    this.html = [];
    this.starts = [];
    this.startsKnown = true;
    this.hooks.restarted();
  }

  private handle(message: ParseReply): void {
    switch (message.kind) {
      case "failed":
        return this.fail(message.error);
      case "first":
        this.firstFrom = message.from;
        this.firstTo = message.from + message.pieces.length;
        this.html = new Array<string>(message.count).fill("");
        this.starts = new Array<ChildNode | null>(message.count).fill(null);
        message.pieces.forEach((html, k) => (this.html[message.from + k] = html));
        this.insertFirst(message.pieces);
        return;
      case "more":
        message.pieces.forEach((html, k) => {
          this.html[message.from + k] = html;
          this.queue.push({ index: message.from + k, html });
        });
        this.schedule();
        return;
      case "done":
        this.done = true;
        this.schedule();
        return;
    }
  }

  /**
   * Sanitises a run of whole pieces in one go (each call builds a document)
   * and prepares it, noting where each piece begins.
   */
  private sanitize(pieces: string[], from: number): DocumentFragment {
    const { fragment, starts } = sanitizePieces(pieces, this.marks);
    if (starts) starts.forEach((start, k) => (this.starts[from + k] = start));
    else this.startsKnown = false;
    this.hooks.prepare(fragment);
    return fragment;
  }

  private insertFirst(pieces: string[]): void {
    const fragment = this.sanitize(pieces, this.firstFrom);
    const nodes = Array.from(fragment.childNodes);
    this.runs.push({ from: this.firstFrom, to: this.firstTo, nodes });
    this.insertedChars = pieces.reduce((sum, html) => sum + html.length, 0);
    this.anchor = nodes.find((node): node is Element => node instanceof Element) ?? null;
    this.element.replaceChildren(fragment);
    this.hooks.inserted?.(nodes, false);
    this.advanceFrontier();
    this.passOrdered(false);
    // The reader is put on the place before the first paint: that lays out now anyway.
    this.hooks.measured(nodes, false);
    this.hooks.first();
    if (this.orderedWaiting()) this.schedule();
    else this.finishIfDone();
  }

  private schedule(): void {
    if (this.scheduled || this.cancelled) return;
    this.scheduled = true;
    // A message task, not a timer: timers nested this deep are clamped to 4 ms.
    // The port is closed once used: the engine keeps a port that listens
    // alive while its channel is open, and with it this render and every
    // node it put in, long after the document was replaced.
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      this.scheduled = false;
      try {
        this.step();
      } catch (error) {
        this.fail(error);
      }
    };
    channel.port2.postMessage(null);
  }

  /**
   * One task of the render: measuring the last insertion if it is
   * pending, else a slice of the ordered passes if nodes wait for them,
   * else an insertion if one is due, else a slice of sanitising.
   * Each insertion costs the engine a pass over all the document's
   * top-level blocks for its style and another for its layout, whatever it
   * adds; in one task with a slice of sanitising, the three added up.
   */
  private step(): void {
    if (this.cancelled) return;
    if (this.unmeasured.length > 0) this.measure();
    else if (this.orderedWaiting()) this.passOrdered(true);
    else if (this.flushDue()) this.flush();
    else this.slice();
    if (this.cancelled) return;
    if (this.queue.length > 0 || this.unmeasured.length > 0 || this.orderedWaiting() || this.flushDue()) this.schedule();
    else this.finishIfDone();
  }

  /**
   * Prepared runs go into the document together, and only when they add a
   * good part to it: every insertion makes the engine style and lay out the
   * whole document again, so they are kept few.
   */
  private flushDue(): boolean {
    if (this.preparedChars === 0) return false;
    if (this.queue.length === 0 && this.done) return true;
    return this.preparedChars >= Math.min(this.insertedChars * GROWTH, MAX_FLUSH_CHARS);
  }

  /**
   * Sanitises and prepares the next run of queued pieces aside: consecutive
   * ones, as much HTML as the last runs say fits in the budget.
   */
  private slice(): void {
    const deadline = performance.now() + SLICE_BUDGET_MS;
    while (this.queue.length > 0 && performance.now() < deadline && this.preparedChars < MAX_FLUSH_CHARS) {
      const first = this.queue[0]!;
      const parts: string[] = [];
      let size = 0;
      let index = first.index;
      const most = Math.min(this.sliceChars, MAX_FLUSH_CHARS - this.preparedChars);
      while (this.queue.length > 0 && this.queue[0]!.index === index && (parts.length === 0 || size < most)) {
        const { html } = this.queue.shift()!;
        parts.push(html);
        size += html.length;
        index++;
      }
      const started = performance.now();
      const fragment = this.sanitize(parts, first.index);
      const spent = Math.max(0.5, performance.now() - started);
      this.sliceChars = Math.round(Math.min(Math.max((size * SLICE_BUDGET_MS) / spent / 2, 8_000), 400_000));
      this.prepared.push({ from: first.index, to: index, fragment, above: first.index < this.firstFrom, size });
      this.preparedChars += size;
    }
  }

  /**
   * Puts the prepared runs into the document, in one go above and one
   * below. The engine styles and lays out the runs below in the next frame;
   * they are measured in a task after it. (Forcing their style here made
   * the whole document slower and the steps no shorter.) The runs above are
   * laid out and measured at once.
   */
  private flush(): void {
    const above = document.createDocumentFragment();
    const below = document.createDocumentFragment();
    const aboveNodes: ChildNode[] = [];
    const belowNodes: ChildNode[] = [];
    for (const run of this.prepared) {
      const nodes = Array.from(run.fragment.childNodes);
      (run.above ? aboveNodes : belowNodes).push(...nodes);
      (run.above ? above : below).append(run.fragment);
      this.runs.push({ from: run.from, to: run.to, nodes });
    }
    this.insertedChars += this.preparedChars;
    this.prepared = [];
    this.preparedChars = 0;
    if (aboveNodes.length > 0) {
      this.hooks.beforeAbove();
      // Pieces above the first ones arrive in order: each run goes after the last.
      const before = this.anchor?.parentNode === this.element ? this.anchor : null;
      if (!before) throw new Error("the first pieces are no longer in the document");
      this.element.insertBefore(above, before);
      // Text above the reading place moves what the reader sees until the
      // view is put back: that cannot wait for a frame, in which a wheel
      // turn or a jump would start from the moved view.
      this.hooks.inserted?.(aboveNodes, true);
      void this.element.offsetHeight;
      this.hooks.measured(aboveNodes, true);
    }
    if (belowNodes.length > 0) {
      this.element.append(below);
      this.hooks.inserted?.(belowNodes, false);
      this.unmeasured.push(belowNodes);
    }
    this.advanceFrontier();
    // The passes over the nodes below change them before the engine styles
    // them, not after. A task that put pieces above has laid the document
    // out already: the passes over what that made ordered (after a document
    // opened in its middle, everything below it) take tasks of their own.
    if (aboveNodes.length === 0) this.passOrdered(false);
  }

  /** Measures the last insertion in a task of its own: the frame between has laid it out, or this does. */
  private measure(): void {
    void this.element.offsetHeight;
    const waiting = this.unmeasured;
    this.unmeasured = [];
    for (const nodes of waiting) this.hooks.measured(nodes, false);
  }

  /** Queues the nodes of runs whose every predecessor is in place for the ordered passes, in document order, each once. */
  private advanceFrontier(): void {
    for (;;) {
      const at = this.runs.findIndex((run) => run.from === this.frontier);
      if (at < 0) return;
      const run = this.runs[at]!;
      this.runs.splice(at, 1);
      for (const node of run.nodes) this.orderedNodes.push(node);
      this.frontier = run.to;
    }
  }

  private orderedWaiting(): boolean {
    return this.orderedAt < this.orderedNodes.length;
  }

  /**
   * Hands the nodes waiting for the ordered passes over, a batch per call,
   * until the budget is spent; in a task of their own (`always`), at least
   * one batch. A batch holds as many nodes as the last ones say take a
   * quarter of the budget.
   */
  private passOrdered(always: boolean): void {
    const deadline = performance.now() + ORDERED_BUDGET_MS;
    let first = always;
    while (this.orderedWaiting() && !this.cancelled) {
      const started = performance.now();
      if (started >= deadline && !first) break;
      first = false;
      const batch = this.orderedNodes.slice(this.orderedAt, this.orderedAt + this.orderedBatch);
      this.orderedAt += batch.length;
      this.hooks.ordered(batch);
      const spent = Math.max(0.25, performance.now() - started);
      // Grown at most twofold a call: cheap nodes (the link budget spent,
      // find closed) say little of what the next ones (a table, a search
      // opened meanwhile) will cost.
      const fits = (batch.length * ORDERED_BUDGET_MS) / 4 / spent;
      this.orderedBatch = Math.round(Math.max(1, Math.min(fits, 2 * this.orderedBatch, MAX_ORDERED_BATCH)));
    }
    if (!this.orderedWaiting()) {
      this.orderedNodes = [];
      this.orderedAt = 0;
    }
  }

  private finishIfDone(): void {
    if (!this.done || this.queue.length > 0 || this.preparedChars > 0 || this.unmeasured.length > 0 || this.orderedWaiting()) return;
    if (this.isComplete || this.cancelled) return;
    this.isComplete = true;
    this.hooks.complete();
  }
}

/**
 * Parses a document into the HTML of all its pieces and hands them over at
 * once, in order: a reload that keeps the unchanged pieces needs the whole
 * list before it can tell what changed. The worker parses; where it cannot,
 * the page does.
 */
export class PieceCollector {
  private readonly parse: Parse;
  private cancelled = false;
  private pieces: string[] = [];

  constructor(
    markdown: string,
    texts: Record<string, string>,
    marks: OwnMarks,
    private readonly done: (pieces: string[]) => void,
    private readonly failed: (error: string) => void,
    document?: string,
  ) {
    const target = { line: null, ratio: 0, atTop: true, atTail: false };
    this.parse = new Parse(
      { id: nextId++, markdown, texts, marks, target, document },
      (message) => this.receive(message),
      () => (this.pieces = []),
    );
  }

  start(): void {
    this.parse.start();
  }

  cancel(): void {
    this.cancelled = true;
    this.parse.cancel();
  }

  private receive(message: ParseReply): void {
    if (this.cancelled) return;
    switch (message.kind) {
      case "failed":
        this.cancelled = true;
        this.failed(message.error);
        return;
      case "first":
        this.pieces = new Array<string>(message.count).fill("");
        message.pieces.forEach((html, k) => (this.pieces[message.from + k] = html));
        return;
      case "more":
        message.pieces.forEach((html, k) => (this.pieces[message.from + k] = html));
        return;
      case "done":
        this.cancelled = true;
        this.done(this.pieces);
        return;
    }
  }
}
