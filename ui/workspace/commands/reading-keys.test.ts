import { describe, expect, it } from "vitest";

import type { KeyPress } from "./command-table";
import { ARROW_STEP, readingKeyTarget } from "./reading-keys";

const box = { scrollTop: 1000, scrollLeft: 0, scrollHeight: 5000, scrollWidth: 800, clientHeight: 600, clientWidth: 800 };
const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe("readingKeyTarget", () => {
  it.each([
    ["Home", {}, 0],
    ["End", {}, 4400],
    ["Home", { ctrlKey: true }, 0],
    ["End", { ctrlKey: true }, 4400],
    ["End", { metaKey: true }, 4400],
    ["PageDown", {}, 1560],
    ["PageUp", {}, 440],
    [" ", {}, 1560],
    [" ", { shiftKey: true }, 440],
    ["ArrowDown", {}, 1000 + ARROW_STEP],
    ["ArrowUp", {}, 1000 - ARROW_STEP],
  ] as const)("%s %o scrolls to %s", (key, mods, top) => {
    expect(readingKeyTarget(press(key, mods), box)).toEqual({ top, left: 0 });
  });

  it("stays inside the scroll range", () => {
    expect(readingKeyTarget(press("PageUp"), { ...box, scrollTop: 100 })).toEqual({ top: 0, left: 0 });
    expect(readingKeyTarget(press(" "), { ...box, scrollTop: 4300 })).toEqual({ top: 4400, left: 0 });
    expect(readingKeyTarget(press("End"), { ...box, scrollHeight: 300 })).toEqual({ top: 0, left: 0 });
  });

  it("leaves other keys and modified presses alone", () => {
    for (const p of [
      press("a"),
      press("ArrowDown", { ctrlKey: true }),
      press("ArrowDown", { shiftKey: true }),
      press("End", { shiftKey: true }),
      press("PageDown", { altKey: true }),
      press(" ", { ctrlKey: true }),
      press("Enter"),
    ]) {
      expect(readingKeyTarget(p, box)).toBeNull();
    }
  });
});
