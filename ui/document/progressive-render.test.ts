/**
 * A big document shown piece by piece, the reading place first: once
 * complete it must be the document one pass makes, whichever piece came
 * first, and the passes with a document-wide budget must see every piece
 * once, in document order. (jsdom has no workers: the page parses here.)
 */
import { afterEach, describe, expect, it, vi } from "vitest";

import { parseDocument, pieceCount } from "./converter";
import { gfmRenderer } from "./pipeline";
import { joinStarts, keptBounds, planReuse, replaceChanged, sanitizePieces } from "./piece-reuse";
import { MAX_FLUSH_CHARS, ORDERED_BUDGET_MS, PieceCollector, ProgressiveRender } from "./progressive-render";
import type { ReadingTarget } from "./parse-protocol";
import { newOwnMarks } from "./sanitize";
import { translate } from "./test-translate";

function bigDocument(): string {
  const parts = ["---\ntitle: big\n---\n# Big\n"];
  for (let i = 0; i < 400; i++) {
    parts.push(`## Part ${i}\n\nText of part ${i} with a [link](#part-${i}) and a note[^n${i}].\n`);
    parts.push("| a | b |\n|---|---|\n| 1 | 2 |\n");
    if (i % 7 === 0) parts.push(`<div class="box">\n\n**inside ${i}**\n\n</div>\n`);
    if (i % 11 === 0) parts.push(`one <b>bold ${i}\n\nstill bold?</b> no\n`);
    parts.push("```js\nconst x = 1;\n```\n");
    parts.push(`[^n${i}]: Note ${i}.\n`);
  }
  return parts.join("\n");
}

const texts = { frontmatterLabel: translate("frontmatterLabel") };

/**
 * Numbers the task a call runs in: calls in the same task get the same
 * number (a microtask marks the task's end).
 */
function taskCounter(): () => number {
  let task = 0;
  let open = false;
  return () => {
    if (!open) {
      open = true;
      task++;
      queueMicrotask(() => (open = false));
    }
    return task;
  };
}

function render(markdown: string, target: ReadingTarget, marks = newOwnMarks(), afterInsert?: (job: ProgressiveRender) => void) {
  const element = document.createElement("div");
  const seen: ChildNode[] = [];
  const events: string[] = [];
  // Inserted nodes not measured yet, and nodes measured that were not inserted or twice.
  const unmeasured = new Set<ChildNode>();
  const strays: ChildNode[] = [];
  const insertions: number[] = [];
  let atFirst = "";
  let job: ProgressiveRender;
  type Outcome = {
    element: HTMLElement;
    seen: ChildNode[];
    events: string[];
    atFirst: string;
    insertions: number[];
    job: ProgressiveRender;
    unmeasuredAtEnd: number;
    strays: ChildNode[];
  };
  return new Promise<Outcome>((resolve) => {
    job = new ProgressiveRender(element, markdown, texts, marks, target, {
      prepare: () => {},
      inserted: (nodes, above) => {
        events.push(above ? "above" : "below");
        insertions.push(nodes.reduce((sum, node) => sum + (node instanceof Element ? node.outerHTML.length : 0), 0));
        for (const node of nodes) unmeasured.add(node);
        if (afterInsert) queueMicrotask(() => afterInsert(job));
      },
      ordered: (nodes) => seen.push(...nodes),
      // Told before pieces go in above, when everything in place is measured.
      beforeAbove: () => events.push(`before above, ${unmeasured.size} unmeasured`),
      measured: (nodes) => {
        for (const node of nodes) if (!unmeasured.delete(node)) strays.push(node);
      },
      first: () => {
        events.push("first");
        atFirst = element.innerHTML;
      },
      complete: () => resolve({ element, seen, events, atFirst, insertions, job, unmeasuredAtEnd: unmeasured.size, strays }),
      restarted: () => events.push("restarted"),
      failed: (error) => events.push(`failed: ${error}`),
    });
    job.start();
  });
}

function onePass(markdown: string): string {
  const element = document.createElement("div");
  element.append(gfmRenderer.renderFragment(markdown, translate));
  return element.innerHTML;
}

describe("a document shown piece by piece", () => {
  const markdown = bigDocument();
  const expected = onePass(markdown);
  const lines = parseDocument(markdown, translate, newOwnMarks()).pieceLines;

  const targets: [string, ReadingTarget][] = [
    ["from the top", { line: null, ratio: 0, atTop: true, atTail: false }],
    ["from a line in the middle", { line: lines[Math.floor(lines.length / 2)] ?? 0, ratio: 0.5, atTop: false, atTail: false }],
    ["following the tail", { line: null, ratio: 1, atTop: false, atTail: true }],
  ];

  it.each(targets)("%s ends as the one-pass document, every piece seen once in order and measured once before the end", async (_name, target) => {
    const { element, seen, events, unmeasuredAtEnd, strays } = await render(markdown, target);
    expect(element.innerHTML).toBe(expected);
    expect(seen).toEqual(Array.from(element.childNodes));
    expect(unmeasuredAtEnd).toBe(0);
    expect(strays).toEqual([]);
    // jsdom has no workers: the page takes over at once, before anything is shown.
    expect(events[0]).toBe("restarted");
    expect(events[1]).toBe("below");
    expect(events[2]).toBe("first");
    if (!target.atTop) expect(events).toContain("above");
    events.forEach((event, i) => {
      if (event === "above") expect(events[i - 1]).toBe("before above, 0 unmeasured");
    });
  });

  it("measures an insertion at once when asked before its own task, and never twice", async () => {
    let asked = 0;
    const { element, unmeasuredAtEnd, strays } = await render(markdown, targets[1]![1], undefined, (job) => {
      asked++;
      job.measurePending();
    });
    expect(asked).toBeGreaterThan(2);
    expect(element.innerHTML).toBe(expected);
    expect(unmeasuredAtEnd).toBe(0);
    expect(strays).toEqual([]);
  });

  it.each(targets)("%s: the first screen holds the reading place and only a part of the rest", async (_name, target) => {
    expect(pieceCount(parseDocument(markdown, translate, newOwnMarks()))).toBeGreaterThan(100);
    const { atFirst } = await render(markdown, target);
    expect(atFirst.length).toBeLessThan(expected.length / 4);
    if (target.atTop) expect(atFirst).toContain("sorvel-frontmatter");
    if (target.line !== null) expect(atFirst).toContain(`data-source-line="${target.line}"`);
    if (target.atTail) expect(atFirst).toContain("footnotes");
  });

  it("puts a long document in by steps of bounded size", async () => {
    const long = bigDocument() + "\n" + bigDocument().replaceAll("Part", "Chapter") + "\n" + bigDocument().replaceAll("Part", "Section");
    const { element, insertions } = await render(long, targets[0]![1]);
    expect(element.innerHTML.length).toBeGreaterThan(3 * MAX_FLUSH_CHARS);
    // A step may pass the bound by the last piece it took (the notes at the end are one piece).
    const parsed = parseDocument(long, translate, newOwnMarks());
    const largest = Math.max(...parsed.renderPieces(0, pieceCount(parsed)).map((piece) => piece.html.length));
    for (const size of insertions.slice(1)) expect(size).toBeLessThan((MAX_FLUSH_CHARS + largest) * 1.1);
    expect(Math.max(...insertions)).toBeGreaterThan(MAX_FLUSH_CHARS / 2);
  });

  it("sanitises, inserts and measures in separate tasks once the first pieces are in; pieces above are measured as they go in", async () => {
    // Each hook call notes the task it ran in.
    const inTask = taskCounter();
    const calls: [string, number][] = [];
    const element = document.createElement("div");
    await new Promise<void>((resolve) => {
      new ProgressiveRender(element, markdown, texts, newOwnMarks(), targets[1]![1], {
        prepare: () => calls.push(["prepare", inTask()]),
        inserted: (_nodes, above) => calls.push([above ? "inserted above" : "inserted", inTask()]),
        ordered: () => {},
        measured: (_nodes, above) => calls.push([above ? "measured above" : "measured", inTask()]),
        beforeAbove: () => {},
        first: () => calls.push(["first", inTask()]),
        complete: () => resolve(),
        restarted: () => {},
        failed: () => {},
      }).start();
    });
    const firstAt = calls.findIndex(([name]) => name === "first");
    const later = calls.slice(firstAt + 1);
    expect(later.filter(([name]) => name === "inserted").length).toBeGreaterThan(1);
    const tasksOf = (name: string) => new Set(later.filter(([n]) => n === name).map(([, t]) => t));
    const [prepared, inserted, measured] = [tasksOf("prepare"), tasksOf("inserted"), tasksOf("measured")];
    for (const t of inserted) {
      expect(prepared.has(t)).toBe(false);
      expect(measured.has(t)).toBe(false);
    }
    const [insertedAbove, measuredAbove] = [tasksOf("inserted above"), tasksOf("measured above")];
    expect(insertedAbove.size).toBeGreaterThan(0);
    expect(measuredAbove).toEqual(insertedAbove);
  });

  it("closes each message port it takes its turns through once the turn comes: an open one would keep the render, and every node it put in, alive for good", async () => {
    const ports: MessagePort[] = [];
    const closed = new Set<MessagePort>();
    const Real = globalThis.MessageChannel;
    vi.stubGlobal(
      "MessageChannel",
      class extends Real {
        constructor() {
          super();
          const port = this.port1;
          ports.push(port);
          const close = port.close.bind(port);
          port.close = () => {
            closed.add(port);
            close();
          };
        }
      },
    );
    try {
      await render(markdown, targets[1]![1]);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(ports.length).toBeGreaterThan(1);
    expect(ports.filter((port) => !closed.has(port))).toEqual([]);
  });

  it("knows where each piece begins, so a reload can keep them", async () => {
    const marks = newOwnMarks();
    const { element, job } = await render(markdown, targets[1]![1], marks);
    const pieces = job.pieces();
    expect(pieces).not.toBeNull();
    const kept = { ...pieces!, marks, content: markdown, context: "" };
    // The same number of lines: the notes at the end, which mark lines from all over, stay the same.
    const edited = markdown.replace("Text of part 200 ", "Changed text of part 200 ");
    const parsed = parseDocument(edited, translate, marks);
    const html = parsed.renderPieces(0, pieceCount(parsed)).map((piece) => piece.html);
    const plan = planReuse(kept, html, edited);
    expect(plan.prefix + plan.suffix).toBeGreaterThan(html.length - 5);
    const middle = sanitizePieces(html.slice(plan.prefix, html.length - plan.suffix), marks);
    replaceChanged(element, keptBounds(element, kept, plan)!, middle.fragment, plan.lineDelta);
    expect(element.innerHTML).toBe(onePass(edited));
    expect(joinStarts(kept, plan, middle.starts!)).toHaveLength(html.length);
  });

  it("collects every piece in order for a reload, the page parsing where the worker cannot", async () => {
    const marks = newOwnMarks();
    const pieces = await new Promise<string[]>((resolve, reject) => new PieceCollector(markdown, texts, marks, resolve, reject).start());
    const parsed = parseDocument(markdown, translate, marks);
    expect(pieces).toEqual(parsed.renderPieces(0, pieceCount(parsed)).map((piece) => piece.html));
  });

  it("an error while preparing a piece stops the render and tells the owner", async () => {
    const element = document.createElement("div");
    let prepared = 0;
    const outcome = await new Promise<string>((resolve) => {
      new ProgressiveRender(element, markdown, texts, newOwnMarks(), targets[0]![1], {
        prepare: () => {
          if (++prepared === 3) throw new Error("broken piece");
        },
        inserted: () => {},
        ordered: () => {},
        measured: () => {},
        beforeAbove: () => {},
        first: () => {},
        complete: () => resolve("complete"),
        restarted: () => {},
        failed: (error) => resolve(`failed: ${error}`),
      }).start();
    });
    expect(outcome).toBe("failed: broken piece");
  });

  it("a cancelled render stops changing the document, and measures what it left there", async () => {
    const element = document.createElement("div");
    let firsts = 0;
    let completes = 0;
    let insertions = 0;
    const unmeasured = new Set<ChildNode>();
    let cancelled: () => void;
    const whenCancelled = new Promise<void>((resolve) => (cancelled = resolve));
    const job = new ProgressiveRender(element, markdown, texts, newOwnMarks(), targets[0]![1], {
      prepare: () => {},
      inserted: (nodes) => {
        for (const node of nodes) unmeasured.add(node);
        // Cancelled right after the second insertion, before its layout task.
        if (++insertions === 2) {
          queueMicrotask(() => {
            job.cancel();
            cancelled();
          });
        }
      },
      ordered: () => {},
      measured: (nodes) => nodes.forEach((node) => unmeasured.delete(node)),
      beforeAbove: () => {},
      first: () => {
        firsts++;
      },
      complete: () => completes++,
      restarted: () => {},
      failed: () => {},
    });
    job.start();
    await whenCancelled;
    const frozen = element.innerHTML;
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(firsts).toBe(1);
    expect(completes).toBe(0);
    expect(insertions).toBe(2);
    expect(unmeasured.size).toBe(0);
    expect(element.innerHTML).toBe(frozen);
    expect(frozen.length).toBeLessThan(expected.length);
  });
});

describe("the ordered passes of a document opened in its middle", () => {
  const markdown = bigDocument();
  const lines = parseDocument(markdown, translate, newOwnMarks()).pieceLines;
  const middle: ReadingTarget = { line: lines[Math.floor(lines.length / 2)] ?? 0, ratio: 0.5, atTop: false, atTail: false };
  /** What each node costs the ordered passes, in ms of a clock that runs on top of the real one. */
  const COST_MS = 1;

  afterEach(() => vi.restoreAllMocks());

  /**
   * Renders from the middle with ordered passes that take `COST_MS` per
   * node on the page's clock, noting the task each hook ran in (a microtask
   * marks a task's end) and what the passes cost in each.
   */
  function renderCosting(onOrdered?: (job: ProgressiveRender, calls: number) => void) {
    let extra = 0;
    const now = performance.now.bind(performance);
    vi.spyOn(performance, "now").mockImplementation(() => now() + extra);
    const inTask = taskCounter();
    const element = document.createElement("div");
    const seen: ChildNode[] = [];
    const costPerTask = new Map<number, number>();
    const state = { calls: 0, callsAfterComplete: 0, completed: false, lastAboveTask: 0, job: null as ProgressiveRender | null };
    const completed = new Promise<void>((resolve) => {
      const job = new ProgressiveRender(element, markdown, texts, newOwnMarks(), middle, {
        prepare: () => {},
        inserted: (_nodes, above) => {
          if (above) state.lastAboveTask = inTask();
        },
        ordered: (nodes) => {
          state.calls++;
          if (state.completed) state.callsAfterComplete++;
          seen.push(...nodes);
          const t = inTask();
          costPerTask.set(t, (costPerTask.get(t) ?? 0) + nodes.length * COST_MS);
          extra += nodes.length * COST_MS;
          onOrdered?.(job, state.calls);
        },
        measured: () => {},
        beforeAbove: () => {},
        first: () => {},
        complete: () => {
          state.completed = true;
          resolve();
        },
        restarted: () => {},
        failed: () => {},
      });
      state.job = job;
      job.start();
    });
    return { element, seen, costPerTask, state, completed };
  }

  it("runs a budget's worth per task once the pieces above are in, over every node once, in order, before the document is complete", async () => {
    const { element, seen, costPerTask, state, completed } = renderCosting();
    await completed;
    await new Promise((resolve) => setTimeout(resolve, 50));
    const nodes = Array.from(element.childNodes);
    expect(seen).toEqual(nodes);
    expect(state.callsAfterComplete).toBe(0);
    // Everything below the reading place waited for the last piece above: in one task, it would cost it all.
    const tasks = [...costPerTask.keys()];
    expect(Math.min(...tasks)).toBeGreaterThanOrEqual(state.lastAboveTask);
    expect(nodes.length * COST_MS).toBeGreaterThan(10 * ORDERED_BUDGET_MS);
    // A task stops once the budget is spent: it passes it by one batch at most.
    for (const cost of costPerTask.values()) expect(cost).toBeLessThanOrEqual(2 * ORDERED_BUDGET_MS);
    expect(tasks.length).toBeGreaterThan(nodes.length / (2 * ORDERED_BUDGET_MS));
  });

  it("a render cancelled while the ordered passes are left to run passes nothing more and never completes", async () => {
    let callsAtCancel = -1;
    let cancelled: () => void;
    const whenCancelled = new Promise<void>((resolve) => (cancelled = resolve));
    // Cancelled at the end of the first task that runs them.
    const { element, seen, state } = renderCosting((job, calls) => {
      if (calls === 1) {
        queueMicrotask(() => {
          job.cancel();
          callsAtCancel = state.calls;
          cancelled();
        });
      }
    });
    await whenCancelled;
    await new Promise((resolve) => setTimeout(resolve, 300));
    expect(callsAtCancel).toBeGreaterThan(0);
    expect(state.calls).toBe(callsAtCancel);
    expect(state.completed).toBe(false);
    expect(seen.length).toBeLessThan(element.childNodes.length);
  });
});
