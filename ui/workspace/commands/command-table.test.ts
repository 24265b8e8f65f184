import { describe, expect, it } from "vitest";

import { type KeyPress, commandForKey, commandForMenuId, commandForMouseButton } from "./command-table";
import { nearestTextSize, nextTextSize } from "./text-size";

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});
const off = { mac: false, inTextBox: false };

describe("commandForMenuId", () => {
  it("maps every forwarded id and ignores the rest", () => {
    expect(commandForMenuId("print")).toBe("printFocusedPane");
    expect(commandForMenuId("copy-markdown")).toBe("copyMarkdownSelectionOrFile");
    expect(commandForMenuId("help-website")).toBe("openWebsite");
    expect(commandForMenuId("toggle-sidebar")).toBe("toggleSidebar");
    for (const id of ["exit-app", "toggle-fullscreen", "constructor", "__proto__", "", 3]) {
      expect(commandForMenuId(id)).toBeNull();
    }
  });
});

describe("commandForKey", () => {
  it.each([
    ["[", {}, "historyBack"],
    ["]", {}, "historyForward"],
    ["b", {}, "toggleSidebar"],
    ["B", { shiftKey: true }, "toggleSidebar"],
    ["a", {}, "selectAllInPane"],
    ["C", { shiftKey: true }, "copyMarkdownSelectionOrFile"],
    ["c", {}, null],
    ["w", {}, "closeFocusedFile"],
    ["W", { shiftKey: true }, null],
    ["o", {}, "pickFolder"],
    ["=", {}, "zoomIn"],
    ["+", { shiftKey: true }, "zoomIn"],
    ["-", {}, "zoomOut"],
    ["0", {}, "actualSize"],
    ["p", {}, null],
    ["[", { altKey: true }, null],
  ] as const)("Ctrl+%s %o gives %s", (key, mods, command) => {
    expect(commandForKey(press(key, { ctrlKey: true, ...mods }), off)).toBe(command);
    // Cmd is the same key on every platform.
    expect(commandForKey(press(key, { metaKey: true, ...mods }), off)).toBe(command);
  });

  it("needs Ctrl or Cmd, leaves select-all to text boxes and Ctrl+O to macOS", () => {
    expect(commandForKey(press("b"), off)).toBeNull();
    expect(commandForKey(press("a", { ctrlKey: true }), { mac: false, inTextBox: true })).toBeNull();
    expect(commandForKey(press("b", { ctrlKey: true }), { mac: false, inTextBox: true })).toBe("toggleSidebar");
    expect(commandForKey(press("o", { metaKey: true }), { mac: true, inTextBox: false })).toBeNull();
  });
});

describe("commandForMouseButton", () => {
  it("steps back with the fourth button and forward with the fifth", () => {
    expect(commandForMouseButton(3)).toBe("historyBack");
    expect(commandForMouseButton(4)).toBe("historyForward");
    expect(commandForMouseButton(1)).toBeNull();
  });
});

describe("text size", () => {
  it.each([
    [1.2, 1.25],
    [1.3, 1.25],
    [1.05, 1],
    [0.85, 0.8],
    [1.625, 1.5],
    [5, 2],
    [0.1, 0.8],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
    ["1.5", 1],
    [null, 1],
  ])("the nearest step of %s is %s (the smaller on a tie)", (value, step) => {
    expect(nearestTextSize(value)).toBe(step);
  });

  it("zooms step by step and stays at the ends", () => {
    let size = 1;
    const seen: number[] = [];
    for (let i = 0; i < 6; i++) seen.push((size = nextTextSize(size, "zoomIn")));
    expect(seen).toEqual([1.1, 1.25, 1.5, 1.75, 2, 2]);
    expect(nextTextSize(0.8, "zoomOut")).toBe(0.8);
    expect(nextTextSize(1.2, "zoomOut")).toBe(1.1);
    expect(nextTextSize(1.75, "actualSize")).toBe(1);
  });
});
