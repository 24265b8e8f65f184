import { describe, expect, it } from "vitest";

import { HISTORY_LIMIT, canGoBack, canGoForward, emptyHistory, pushHistory, stepHistory } from "./history";

const visit = (...paths: string[]) => paths.reduce(pushHistory, emptyHistory);

describe("pane history", () => {
  it("keeps the last 50 of 51 openings; back stops at the oldest of them", () => {
    let history = emptyHistory;
    for (let i = 1; i <= 51; i++) history = pushHistory(history, `/r/${i}.md`);
    expect(history.paths).toHaveLength(HISTORY_LIMIT);
    expect(history.paths[0]).toBe("/r/2.md");
    expect(history.index).toBe(49);
    for (let i = 0; i < 49; i++) history = stepHistory(history, -1)!.history;
    expect(history.paths[history.index]).toBe("/r/2.md");
    expect(canGoBack(history)).toBe(false);
    expect(stepHistory(history, -1)).toBeNull();
  });

  it("going back from C to B and opening D drops C", () => {
    const back = stepHistory(visit("/A", "/B", "/C"), -1)!;
    expect(back.path).toBe("/B");
    const after = pushHistory(back.history, "/D");
    expect(after).toEqual({ paths: ["/A", "/B", "/D"], index: 2 });
    expect(canGoForward(after)).toBe(false);
  });

  it("visiting the current entry again records nothing", () => {
    const history = visit("/A", "/B");
    expect(pushHistory(history, "/B")).toBe(history);
    // The same file again after another is a new visit.
    expect(pushHistory(history, "/A").paths).toEqual(["/A", "/B", "/A"]);
  });

  it.each([
    ["empty", emptyHistory, false, false],
    ["one entry", visit("/A"), false, false],
    ["at the end", visit("/A", "/B"), true, false],
    ["at the start", { paths: ["/A", "/B"], index: 0 }, false, true],
  ])("back and forward on %s", (_name, history, back, forward) => {
    expect(canGoBack(history)).toBe(back);
    expect(canGoForward(history)).toBe(forward);
  });

  it("steps forward after going back", () => {
    const back = stepHistory(visit("/A", "/B"), -1)!;
    expect(stepHistory(back.history, 1)).toEqual({ history: { paths: ["/A", "/B"], index: 1 }, path: "/B" });
    expect(stepHistory(emptyHistory, 1)).toBeNull();
  });
});
