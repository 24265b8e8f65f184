/**
 * Renders one big document into its element a piece at a time, so the first
 * screen is painted early and the page stays responsive while the rest
 * arrives. The worker parses; here every piece is sanitised on its own,
 * prepared while detached, and inserted in document order around the first
 * pieces, in slices that each fit well inside a frame.
 */
import { parseDocument, pieceCount } from "./converter";
import {
  type ParseReply,
  type ParseRequest,
  type ReadingTarget,
  planFirstBatch,
} from "./parse-protocol";
import { type OwnMarks, sanitizeDocumentFragment } from "./sanitize";
import type { Translate } from "./translate";

/** How long one slice may sanitise and insert before it yields. */
export const SLICE_BUDGET_MS = 10;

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
  return {
    start(request, reply) {
      const translate = ((key: string) => request.texts[key] ?? key) as Translate;
      const parsed = parseDocument(request.markdown, translate, request.marks);
      const count = pieceCount(parsed);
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
    },
    cancel() {
      cancelled = true;
    },
  };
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
  /** Nodes of inserted pieces, kept until the ordered passes have run over them. */
  private nodes: (ChildNode[] | undefined)[] = [];
  private inPlace: boolean[] = [];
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
        this.nodes = [];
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
        this.inPlace = new Array<boolean>(message.count).fill(false);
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

  private piece(html: string): DocumentFragment {
    const fragment = sanitizeDocumentFragment(html, this.marks);
    this.hooks.prepare(fragment);
    return fragment;
  }

  private insertFirst(pieces: string[]): void {
    const all = document.createDocumentFragment();
    const inserted: ChildNode[] = [];
    pieces.forEach((html, k) => {
      const fragment = this.piece(html);
      const nodes = Array.from(fragment.childNodes);
      this.nodes[this.firstFrom + k] = nodes;
      this.inPlace[this.firstFrom + k] = true;
      inserted.push(...nodes);
      all.append(fragment);
    });
    this.element.replaceChildren(all);
    this.hooks.inserted(inserted, false, this.advanceFrontier());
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

  private slice(): void {
    if (this.cancelled) return;
    const deadline = performance.now() + SLICE_BUDGET_MS;
    const below: ChildNode[] = [];
    const above: ChildNode[] = [];
    const aboveFragment = document.createDocumentFragment();
    const belowFragment = document.createDocumentFragment();
    while (this.queue.length > 0 && performance.now() < deadline) {
      const { index, html } = this.queue.shift()!;
      const fragment = this.piece(html);
      const nodes = Array.from(fragment.childNodes);
      this.nodes[index] = nodes;
      this.inPlace[index] = true;
      if (index < this.firstFrom) {
        above.push(...nodes);
        aboveFragment.append(fragment);
      } else {
        below.push(...nodes);
        belowFragment.append(fragment);
      }
    }
    // Pieces above go in before the first ones, in order: those inserted
    // earlier in this batch come earlier in the document.
    if (above.length > 0) {
      this.element.insertBefore(aboveFragment, this.aboveEnd ? this.aboveEnd.nextSibling : this.element.firstChild);
      this.aboveEnd = above[above.length - 1]!;
    }
    if (below.length > 0) this.element.append(belowFragment);
    const ordered = this.advanceFrontier();
    if (above.length > 0) this.hooks.inserted(above, true, []);
    if (below.length > 0 || ordered.length > 0) this.hooks.inserted(below, false, ordered);
    if (this.queue.length > 0) this.schedule();
    else this.finishIfDone();
  }

  private advanceFrontier(): ChildNode[][] {
    const ordered: ChildNode[][] = [];
    while (this.frontier < this.count && this.inPlace[this.frontier]) {
      ordered.push(this.nodes[this.frontier] ?? []);
      this.nodes[this.frontier] = undefined;
      this.frontier++;
    }
    return ordered;
  }

  private finishIfDone(): void {
    if (!this.done || this.queue.length > 0 || this.isComplete || this.cancelled) return;
    this.isComplete = true;
    this.hooks.complete();
  }
}
