/**
 * Renders one big document into its element a piece at a time, so the first
 * screen is painted early and the page stays responsive while the rest
 * arrives. The worker parses; here every piece is sanitised on its own,
 * prepared while detached, and inserted in document order around the first
 * pieces, in slices that each fit well inside a frame.
 */
import { type ParsedDocument, grammarsToLoad, parseDocument, pieceCount } from "./converter";
import { ensureLanguages } from "./highlight-languages";
import {
  type ParseReply,
  type ParseRequest,
  type ReadingTarget,
  planFirstBatch,
} from "./parse-protocol";
import { type OwnMarks, sanitizeDocumentFragment } from "./sanitize";
import type { Translate } from "./translate";

/** How long one slice may sanitise and prepare pieces before it yields. */
export const SLICE_BUDGET_MS = 10;
/**
 * Prepared pieces go in once they add this share to what the document
 * holds: the number of insertions, each a layout of the whole, grows with
 * the logarithm of the document's size.
 */
const GROWTH = 0.6;

export interface ProgressiveHooks {
  /** Prepares a sanitised piece while it is detached (images, math, buttons). */
  prepare(fragment: DocumentFragment): void;
  /** The first pieces are in place: the reader is put on the reading place now. */
  first(): void;
  /**
   * Pieces were inserted. `nodes` are their top-level nodes in document
   * order, `above` whether they went above the first pieces. `ordered` lists
   * pieces whose every predecessor is in place, in document order, each
   * once: passes with a document-wide budget (file links) run on those.
   */
  inserted(nodes: ChildNode[], above: boolean, ordered: ChildNode[][]): void;
  /** Every piece is in place. */
  complete(): void;
}

interface Source {
  start(request: ParseRequest, reply: (message: ParseReply) => void): void;
  cancel(): void;
}

let worker: Worker | null | undefined;
let workerReply: ((message: ParseReply) => void) | null = null;

/** The shared parse worker, or null where workers cannot run. */
function parseWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = typeof Worker === "function" ? new Worker(new URL("./parse-worker.ts", import.meta.url), { type: "module" }) : null;
  } catch {
    worker = null;
  }
  if (worker) {
    worker.onmessage = (event: MessageEvent<ParseReply>) => workerReply?.(event.data);
    worker.onerror = () => {
      // A worker that cannot load is not tried again; its job falls back.
      worker?.terminate();
      worker = null;
      const reply = workerReply;
      workerReply = null;
      reply?.({ id: -1, kind: "failed", error: "the parse worker stopped" });
    };
  }
  return worker;
}

/** Starts the parse worker early, so it has loaded its code by the time a big document arrives. */
export function warmUpParseWorker(): void {
  parseWorker();
}

const workerSource: Source = {
  start(request, reply) {
    const w = parseWorker();
    if (!w) return reply({ id: request.id, kind: "failed", error: "no parse worker" });
    workerReply = (message) => {
      if (message.id === request.id || message.id === -1) reply({ ...message, id: request.id });
    };
    w.postMessage(request);
  },
  cancel() {
    workerReply = null;
  },
};

/** The same replies, computed on the page: where there is no worker, or it failed. */
function pageSource(): Source {
  let cancelled = false;
  let request: ParseRequest;
  let reply: (message: ParseReply) => void;
  return {
    start(req, rep) {
      request = req;
      reply = rep;
      const translate = ((key: string) => request.texts[key] ?? key) as Translate;
      const parsed = parseDocument(request.markdown, translate, request.marks);
      const count = pieceCount(parsed);
      void ensureLanguages(grammarsToLoad(parsed.fenceLanguages)).then(() => {
        if (!cancelled) send(parsed, count);
      });
    },
    cancel() {
      cancelled = true;
    },
  };

  function send(parsed: ParsedDocument, count: number) {
    const html = (i: number) => parsed.renderPieces(i, i + 1)[0]?.html ?? "";
    const [from, to] = planFirstBatch(parsed.pieceLines, request.target, (i) => html(i).length);
    const range = (a: number, b: number) => Array.from({ length: b - a }, (_, k) => html(a + k));
    reply({ id: request.id, kind: "first", count, from, pieces: range(from, to) });
    const rest: [number, number][] = [
      [to, count],
      [0, from],
    ];
    const step = () => {
      if (cancelled) return;
      const next = rest.shift();
      if (!next) return reply({ id: request.id, kind: "done" });
      const [a, b] = next;
      for (let s = a; s < b; s += 200) {
        reply({ id: request.id, kind: "more", from: s, pieces: range(s, Math.min(b, s + 200)) });
      }
      setTimeout(step, 0);
    };
    setTimeout(step, 0);
  }
}

let nextId = 1;

export class ProgressiveRender {
  private readonly element: HTMLElement;
  private readonly hooks: ProgressiveHooks;
  private readonly marks: OwnMarks;
  private readonly request: ParseRequest;
  private source: Source = workerSource;
  private cancelled = false;
  private count = 0;
  private firstFrom = 0;
  private firstTo = 0;
  /** The last node inserted above the first pieces: the next ones go after it. */
  private aboveEnd: ChildNode | null = null;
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
  /** Pieces before this index have all been handed to the ordered passes. */
  private frontier = 0;
  private isComplete = false;

  constructor(element: HTMLElement, markdown: string, texts: Record<string, string>, marks: OwnMarks, target: ReadingTarget, hooks: ProgressiveHooks) {
    this.element = element;
    this.hooks = hooks;
    this.marks = marks;
    this.request = { id: nextId++, markdown, texts, marks, target };
  }

  get complete(): boolean {
    return this.isComplete;
  }

  start(): void {
    this.source.start(this.request, (message) => this.receive(message));
  }

  cancel(): void {
    this.cancelled = true;
    this.source.cancel();
  }

  private receive(message: ParseReply): void {
    if (this.cancelled) return;
    switch (message.kind) {
      case "failed":
        if (this.source !== workerSource) return;
        // Parsed on the page instead, from the start: slower, but the document is shown.
        this.source = pageSource();
        this.queue = [];
        this.runs = [];
        this.prepared = [];
        this.preparedChars = 0;
        this.frontier = 0;
        this.aboveEnd = null;
        this.count = 0;
        this.done = false;
        this.start();
        return;
      case "first":
        this.count = message.count;
        this.firstFrom = message.from;
        this.firstTo = message.from + message.pieces.length;
        this.insertFirst(message.pieces);
        return;
      case "more":
        message.pieces.forEach((html, k) => this.queue.push({ index: message.from + k, html }));
        this.schedule();
        return;
      case "done":
        this.done = true;
        this.schedule();
        return;
    }
  }

  /** Sanitises a run of whole pieces in one go (each call builds a document) and prepares it. */
  private sanitize(html: string): DocumentFragment {
    const fragment = sanitizeDocumentFragment(html, this.marks);
    this.hooks.prepare(fragment);
    return fragment;
  }

  private insertFirst(pieces: string[]): void {
    const fragment = this.sanitize(pieces.join(""));
    const nodes = Array.from(fragment.childNodes);
    this.runs.push({ from: this.firstFrom, to: this.firstTo, nodes });
    this.insertedChars = pieces.reduce((sum, html) => sum + html.length, 0);
    this.element.replaceChildren(fragment);
    this.hooks.inserted(nodes, false, this.advanceFrontier());
    this.hooks.first();
    this.finishIfDone();
  }

  private schedule(): void {
    if (this.scheduled || this.cancelled) return;
    this.scheduled = true;
    // A message task, not a timer: timers nested this deep are clamped to 4 ms.
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      this.scheduled = false;
      this.slice();
    };
    channel.port2.postMessage(null);
  }

  /**
   * Sanitises and prepares the next run of queued pieces aside: consecutive
   * ones, as much HTML as the last runs say fits in the budget. Prepared
   * runs go into the document together, and only when they add a good part
   * to it: every insertion makes the engine lay out the whole document
   * again, so they are kept few.
   */
  private slice(): void {
    if (this.cancelled) return;
    const deadline = performance.now() + SLICE_BUDGET_MS;
    while (this.queue.length > 0 && performance.now() < deadline) {
      const first = this.queue[0]!;
      const parts: string[] = [];
      let size = 0;
      let index = first.index;
      while (this.queue.length > 0 && this.queue[0]!.index === index && (parts.length === 0 || size < this.sliceChars)) {
        const { html } = this.queue.shift()!;
        parts.push(html);
        size += html.length;
        index++;
      }
      const started = performance.now();
      const fragment = this.sanitize(parts.join(""));
      const spent = Math.max(0.5, performance.now() - started);
      this.sliceChars = Math.round(Math.min(Math.max((size * SLICE_BUDGET_MS) / spent / 2, 8_000), 400_000));
      this.prepared.push({ from: first.index, to: index, fragment, above: first.index < this.firstFrom, size });
      this.preparedChars += size;
    }
    const drained = this.queue.length === 0;
    if (this.preparedChars > 0 && ((drained && this.done) || this.preparedChars >= this.insertedChars * GROWTH)) this.flush();
    if (!drained) this.schedule();
    else this.finishIfDone();
  }

  /** Puts the prepared runs into the document, in one go above and one below. */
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
      // Pieces above the first ones arrive in order: each run goes after the last.
      this.element.insertBefore(above, this.aboveEnd ? this.aboveEnd.nextSibling : this.element.firstChild);
      this.aboveEnd = aboveNodes[aboveNodes.length - 1]!;
    }
    if (belowNodes.length > 0) this.element.append(below);
    const ordered = this.advanceFrontier();
    if (aboveNodes.length > 0) this.hooks.inserted(aboveNodes, true, []);
    if (belowNodes.length > 0 || ordered.length > 0) this.hooks.inserted(belowNodes, false, ordered);
  }

  /** Runs whose every predecessor is in place, in document order, each handed out once. */
  private advanceFrontier(): ChildNode[][] {
    const ordered: ChildNode[][] = [];
    for (;;) {
      const at = this.runs.findIndex((run) => run.from === this.frontier);
      if (at < 0) return ordered;
      const run = this.runs[at]!;
      this.runs.splice(at, 1);
      ordered.push(run.nodes);
      this.frontier = run.to;
    }
  }

  private finishIfDone(): void {
    if (!this.done || this.queue.length > 0 || this.isComplete || this.cancelled) return;
    this.isComplete = true;
    this.hooks.complete();
  }
}
