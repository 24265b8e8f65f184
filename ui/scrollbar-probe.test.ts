import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { SCROLLBAR_RESERVED_VAR, startScrollbarProbe } from "./scrollbar-probe";

// jsdom does no layout, so the probe's box is described here: a 100px box
// whose scrollbar takes `scrollbar` pixels from the client area.
let scrollbar = 15;
let observed: ResizeObserverCallback | undefined;

class FakeResizeObserver {
  constructor(callback: ResizeObserverCallback) {
    observed = callback;
  }
  observe() {}
  disconnect() {
    observed = undefined;
  }
}

function resize() {
  observed?.([], {} as ResizeObserver);
}

function reserved() {
  return document.documentElement.style.getPropertyValue(SCROLLBAR_RESERVED_VAR);
}

let stop = () => {};

beforeEach(() => {
  scrollbar = 15;
  vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(() => 100);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(() => 100 - scrollbar);
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
});

afterEach(() => {
  stop();
  document.documentElement.style.removeProperty(SCROLLBAR_RESERVED_VAR);
});

describe("startScrollbarProbe", () => {
  it("publishes the scrollbar width before returning", () => {
    stop = startScrollbarProbe();
    expect(reserved()).toBe("15px");
  });

  it("measures again when the probe resizes, writing only changes", () => {
    const setProperty = vi.spyOn(document.documentElement.style, "setProperty");
    stop = startScrollbarProbe();
    resize();
    scrollbar = 12; // the view was zoomed in
    resize();
    resize();
    scrollbar = 0; // overlay scrollbars
    resize();
    expect(setProperty.mock.calls.map(([, value]) => value)).toEqual(["15px", "12px", "0px"]);
    expect(reserved()).toBe("0px");
  });

  it("removes the probe and stops observing when stopped", () => {
    const before = document.body.childElementCount;
    stop = startScrollbarProbe();
    expect(document.body.childElementCount).toBe(before + 1);
    stop();
    expect(document.body.childElementCount).toBe(before);
    expect(observed).toBeUndefined();
  });

  it.each([
    ["the measurement throws", () => {
      vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(() => {
        throw new Error("no layout");
      });
    }, ""],
    ["ResizeObserver is missing", () => vi.stubGlobal("ResizeObserver", undefined), "15px"],
    ["ResizeObserver cannot be created", () => {
      vi.stubGlobal("ResizeObserver", class {
        constructor() {
          throw new Error("unsupported");
        }
      });
    }, "15px"],
  ])("carries on when %s", (_, breakIt, expected) => {
    breakIt();
    expect(() => {
      stop = startScrollbarProbe();
    }).not.toThrow();
    expect(reserved()).toBe(expected);
  });
});
