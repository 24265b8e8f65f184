import { describe, expect, it } from "vitest";

import { clampPaneRatio, clampSidebarWidth, ratioAt } from "./layout";

describe("column sizes", () => {
  it.each([
    ["a wide window allows up to 480", 300, 1600, 300],
    ["above 480 stops there", 900, 1600, 480],
    ["below 180 stops there", 100, 1600, 180],
    ["40 % of a 1000 px window is 400", 450, 1000, 400],
    ["in a 400 px window the upper bound wins over 180", 300, 400, 160],
    ["40 % is rounded down", 999, 1001, 400],
    ["a value that is no number falls back to 300", Number.NaN, 1600, 300],
  ])("sidebar width: %s", (_name, width, window, expected) => {
    expect(clampSidebarWidth(width, window)).toBe(expected);
  });

  it.each([
    [0.5, 0.5],
    [0.95, 0.8],
    [0.05, 0.2],
    [Number.NaN, 0.5],
  ])("pane ratio %s stays within 0.2 and 0.8 (%s)", (ratio, expected) => {
    expect(clampPaneRatio(ratio)).toBe(expected);
  });

  it("measures the ratio against the area as it was when the drag began, clamped at both edges", () => {
    expect(ratioAt(600, 200, 800)).toBe(0.5);
    expect(ratioAt(1200, 200, 800)).toBe(0.8);
    expect(ratioAt(0, 200, 800)).toBe(0.2);
  });
});
