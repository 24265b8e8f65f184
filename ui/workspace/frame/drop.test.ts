import { describe, expect, it } from "vitest";

import { dropTargetFor, paneUnderPointer } from "./drop";

describe("the pane under a dragged file", () => {
  it.each([
    ["no right pane: the main pane", 1500, 1, null, "main", "window"],
    ["left of the right pane", 599, 1, 600, "main", "main"],
    ["at the right pane's edge", 600, 1, 600, "right", "right"],
    ["physical pixels at ratio 2 are halved", 1100, 2, 600, "main", "main"],
    ["physical pixels at ratio 2, over the right pane", 1300, 2, 600, "right", "right"],
  ] as const)("%s", (_name, x, ratio, left, pane, target) => {
    expect(paneUnderPointer(x, ratio, left)).toBe(pane);
    expect(dropTargetFor(x, ratio, left)).toBe(target);
  });
});
