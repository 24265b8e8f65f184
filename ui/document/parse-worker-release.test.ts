import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ParseReply, ParseRequest } from "./parse-protocol";
import { newOwnMarks } from "./sanitize";

/** Stands in for the engine's worker: records what it is sent and whether it was ended. */
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent<ParseReply>) => void) | null = null;
  onerror: (() => void) | null = null;
  requests: ParseRequest[] = [];
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: ParseRequest | { cancel: number }) {
    if ("id" in message) this.requests.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  /** Answers the last request: its whole document in one piece. */
  finish() {
    const { id } = this.requests.at(-1)!;
    this.onmessage?.({ data: { id, kind: "first", from: 0, count: 1, pieces: ["<p>text</p>"] } } as MessageEvent<ParseReply>);
    this.onmessage?.({ data: { id, kind: "done" } } as MessageEvent<ParseReply>);
  }
}

const MINUTE = 60_000;

describe("the parse worker", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal("Worker", FakeWorker);
    FakeWorker.made = [];
    // The worker is the module's own: each test starts without one.
    vi.resetModules();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  async function withModule() {
    const module = await import("./progressive-render");
    /** Parses a text through the worker, as a pane showing a big document does. */
    const parse = () => {
      const done = vi.fn();
      const collector = new module.PieceCollector("# Big\n", {}, newOwnMarks(), done, () => undefined);
      collector.start();
      return Object.assign(done, { cancel: () => collector.cancel() });
    };
    return { ...module, parse };
  }

  it("goes once no pane has shown a big document for a minute, and the next one starts a new worker", async () => {
    const { needParseWorker, parse } = await withModule();
    const pane = {};
    needParseWorker(pane, true);
    const done = parse();
    const first = FakeWorker.made[0]!;
    first.finish();
    expect(done).toHaveBeenCalledWith(["<p>text</p>"]);
    needParseWorker(pane, false);
    vi.advanceTimersByTime(MINUTE - 1_000);
    expect(first.terminated).toBe(false);
    vi.advanceTimersByTime(1_000);
    expect(first.terminated).toBe(true);

    needParseWorker(pane, true);
    parse();
    expect(FakeWorker.made).toHaveLength(2);
    expect(FakeWorker.made[1]!.requests).toHaveLength(1);
  });

  it("stays while a pane shows a big document, comes back within the minute, or a job still runs", async () => {
    const { needParseWorker, parse } = await withModule();
    const left = {};
    const right = {};
    needParseWorker(left, true);
    needParseWorker(right, true);
    parse();
    const worker = FakeWorker.made[0]!;
    worker.finish();

    // One pane moves on to a small document; the other still shows the big one.
    needParseWorker(left, false);
    vi.advanceTimersByTime(2 * MINUTE);
    expect(worker.terminated).toBe(false);

    // The last one moves on, and back within the minute.
    needParseWorker(right, false);
    vi.advanceTimersByTime(MINUTE / 2);
    needParseWorker(right, true);
    vi.advanceTimersByTime(2 * MINUTE);
    expect(worker.terminated).toBe(false);

    // A parse is still under way when the minute is up: it is answered first.
    parse();
    needParseWorker(right, false);
    vi.advanceTimersByTime(MINUTE);
    expect(worker.terminated).toBe(false);
    worker.finish();
    vi.advanceTimersByTime(MINUTE);
    expect(worker.terminated).toBe(true);
    expect(FakeWorker.made).toHaveLength(1);

    // A parse given up by its pane holds the new worker no longer.
    needParseWorker(right, true);
    const abandoned = parse();
    const next = FakeWorker.made[1]!;
    abandoned.cancel();
    needParseWorker(right, false);
    vi.advanceTimersByTime(MINUTE);
    expect(next.terminated).toBe(true);
  });

  it("takes no word from a worker it ended: a late error leaves the new one working", async () => {
    const { needParseWorker, parse } = await withModule();
    const pane = {};
    needParseWorker(pane, true);
    parse();
    const old = FakeWorker.made[0]!;
    old.finish();
    needParseWorker(pane, false);
    vi.advanceTimersByTime(MINUTE);
    expect(old.terminated).toBe(true);
    needParseWorker(pane, true);
    const done = parse();
    const current = FakeWorker.made[1]!;
    old.onerror?.();
    expect(current.terminated).toBe(false);
    current.finish();
    expect(done).toHaveBeenCalledWith(["<p>text</p>"]);
  });

  it("is not ended for a pane that never showed a big document", async () => {
    const { needParseWorker, parse } = await withModule();
    const big = {};
    needParseWorker(big, true);
    parse();
    FakeWorker.made[0]!.finish();
    needParseWorker({}, false);
    vi.advanceTimersByTime(2 * MINUTE);
    expect(FakeWorker.made[0]!.terminated).toBe(false);
  });
});
