import { describe, expect, it } from "vitest";

import type { FileContent } from "../../host";
import { mainPaneContent, readPending, rightPaneShown } from "./launch";

const doc = (path: string): FileContent => ({ path, content: "# x", size: 3 });
const none = { main: null, right: null };

describe("what the panes show", () => {
  it.each([
    // launched, main document, right document → main pane, right pane shown
    [false, null, null, "opening", false],
    [false, doc("/r/a.md"), null, "opening", false],
    [false, doc("/r/a.md"), doc("/r/b.md"), "opening", false],
    [true, null, null, "placeholder", false],
    [true, doc("/r/a.md"), null, "document", false],
    [true, doc("/r/a.md"), doc("/r/b.md"), "document", true],
  ] as const)("launched %s, main %j, right %j: %s, right %s", (launched, main, right, shows, rightShown) => {
    const state = { launched, main, right, reading: none };
    expect(mainPaneContent(state)).toBe(shows);
    expect(rightPaneShown(state)).toBe(rightShown);
  });

  it.each([
    // Before the start-up settles the held pane shows its own wait, not a second one.
    [false, null, { main: "/r/a.md", right: null }, "main", false],
    [true, null, { main: "/r/a.md", right: null }, "main", true],
    [true, doc("/r/b.md"), { main: null, right: null }, "main", false],
    // The right pane's wait shows only while that pane is there.
    [true, null, { main: null, right: "/r/a.md" }, "right", false],
    [true, doc("/r/b.md"), { main: null, right: "/r/a.md" }, "right", true],
  ] as const)("launched %s, right %j, reading %j: %s waits visibly: %s", (launched, right, reading, pane, pending) => {
    expect(readPending({ launched, main: doc("/r/c.md"), right, reading }, pane)).toBe(pending);
  });
});
