import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { FindMessageKey } from "./find";
import { FindBar, type FindBarProps, useFindShortcuts } from "./find-bar";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const english: Record<FindMessageKey, string> = {
  searchPlaceholder: "Find in file",
  searchNoHits: "0 hits",
  searchPrev: "Previous (Shift+Enter)",
  searchNext: "Next (Enter)",
  searchClose: "Close (Esc)",
};
const translate = (key: FindMessageKey) => english[key];

let host: HTMLDivElement;
let root: Root;
let frames: FrameRequestCallback[];

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal("cancelAnimationFrame", () => {});
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function renderBar(overrides: Partial<FindBarProps> = {}) {
  const props: FindBarProps = {
    query: "cat",
    count: 0,
    current: 0,
    translate,
    selectRequest: 0,
    onQueryChange: vi.fn(),
    onStep: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  };
  act(() => root.render(<FindBar {...props} />));
  const input = host.querySelector("input") as HTMLInputElement;
  const buttons = Array.from(host.querySelectorAll("button"));
  return { props, input, buttons };
}

function press(target: EventTarget, init: KeyboardEventInit) {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

describe("FindBar", () => {
  it("lays out input, counter and the three buttons with their titles", () => {
    const { input, buttons } = renderBar({ count: 17, current: 2 });
    const bar = host.querySelector(".search-bar");
    expect(Array.from(bar?.children ?? []).map((el) => el.localName)).toEqual(["input", "span", "button", "button", "button"]);
    expect(input.placeholder).toBe("Find in file");
    expect(host.querySelector(".search-count")?.textContent).toBe("3/17");
    expect(buttons.map((b) => [b.textContent, b.title])).toEqual([
      ["↑", "Previous (Shift+Enter)"],
      ["↓", "Next (Enter)"],
      ["✕", "Close (Esc)"],
    ]);
  });

  it.each([
    ["no occurrence", "dog", 0, "0 hits"],
    ["white space only", "   ", 0, ""],
    ["the mark limit reached", "a", 2000, "1/2000+"],
  ])("shows the counter for %s", (_name, query, count, expected) => {
    renderBar({ query, count });
    expect(host.querySelector(".search-count")?.textContent).toBe(expected);
  });

  it.each([
    ["Enter steps forward", { key: "Enter" }, [1]],
    ["Shift+Enter steps back", { key: "Enter", shiftKey: true }, [-1]],
    ["Enter that ends a composition does not step", { key: "Enter", isComposing: true }, []],
    ["other keys do not step", { key: "a" }, []],
  ])("%s", (_name, init, steps) => {
    const { props, input } = renderBar({ count: 3 });
    const event = press(input, init);
    expect(vi.mocked(props.onStep).mock.calls.map(([delta]) => delta)).toEqual(steps);
    expect(event.defaultPrevented).toBe(steps.length > 0);
  });

  it("steps with the arrow buttons and closes with the cross", () => {
    const { props, buttons } = renderBar({ count: 3 });
    act(() => buttons.forEach((button) => button.click()));
    expect(vi.mocked(props.onStep).mock.calls).toEqual([[-1], [1]]);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("reports typing as a new query", () => {
    const { props, input } = renderBar({ query: "ca" });
    act(() => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
      setValue?.call(input, "cat");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(props.onQueryChange).toHaveBeenCalledWith("cat");
  });

  it("focuses the input and selects the old query in the next frame, again on every request", () => {
    const { input } = renderBar({ query: "old query" });
    expect(document.activeElement).toBe(input);
    act(() => frames.splice(0).forEach((run) => run(0)));
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 9]);

    input.setSelectionRange(9, 9);
    renderBar({ query: "old query", selectRequest: 1 });
    act(() => frames.splice(0).forEach((run) => run(0)));
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 9]);
  });

  it("leaves alone what the reader typed before a late frame: the keys that follow add to it", () => {
    // A busy page runs the frame after the first key: selecting then would let the second key replace the first.
    const { input } = renderBar({ query: "" });
    expect(document.activeElement).toBe(input);
    press(input, { key: "n" });
    renderBar({ query: "n" });
    input.setSelectionRange(1, 1);
    act(() => frames.splice(0).forEach((run) => run(0)));
    expect([input.selectionStart, input.selectionEnd]).toEqual([1, 1]);

    // The same with a key that leaves the text as it was: the caret moved to the end of the old query stays there.
    renderBar({ query: "n", selectRequest: 1 });
    press(input, { key: "End" });
    input.setSelectionRange(1, 1);
    act(() => frames.splice(0).forEach((run) => run(0)));
    expect([input.selectionStart, input.selectionEnd]).toEqual([1, 1]);

    // Or a caret placed with the mouse.
    renderBar({ query: "n", selectRequest: 2 });
    act(() => {
      input.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    input.setSelectionRange(1, 1);
    act(() => frames.splice(0).forEach((run) => run(0)));
    expect([input.selectionStart, input.selectionEnd]).toEqual([1, 1]);

    // Asked again with an old query: selected at once, so the first key replaces it.
    renderBar({ query: "notes", selectRequest: 3 });
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 5]);
  });
});

describe("useFindShortcuts", () => {
  function Listener(props: { enabled: boolean; onOpen(): void; onClose(): void }) {
    useFindShortcuts(props.enabled, props);
    return null;
  }

  function listen(enabled: boolean) {
    const handlers = { onOpen: vi.fn(), onClose: vi.fn() };
    act(() => root.render(<Listener enabled={enabled} {...handlers} />));
    return handlers;
  }

  it.each([
    ["Ctrl+F", { key: "f", ctrlKey: true }, "open"],
    ["Cmd+F", { key: "f", metaKey: true }, "open"],
    ["Ctrl+Shift+F", { key: "F", ctrlKey: true, shiftKey: true }, "open"],
    ["Ctrl+Alt+F", { key: "f", ctrlKey: true, altKey: true }, "open"],
    ["F alone", { key: "f" }, "none"],
    ["Escape", { key: "Escape" }, "close"],
  ])("%s", (_name, init, expected) => {
    const handlers = listen(true);
    const event = press(document.body, init);
    const got = handlers.onOpen.mock.calls.length ? "open" : handlers.onClose.mock.calls.length ? "close" : "none";
    expect(got).toBe(expected);
    // Ctrl+F must not also open the web view's own find.
    expect(event.defaultPrevented).toBe(expected === "open");
  });

  it("ignores the keys while the pane is not the focused one", () => {
    const handlers = listen(false);
    press(document.body, { key: "f", ctrlKey: true });
    press(document.body, { key: "Escape" });
    expect(handlers.onOpen).not.toHaveBeenCalled();
    expect(handlers.onClose).not.toHaveBeenCalled();
  });

  it("leaves Escape alone when something in front stopped it first", () => {
    const handlers = listen(true);
    const stop = (event: Event) => event.stopPropagation();
    window.addEventListener("keydown", stop, true);
    try {
      press(document.body, { key: "Escape" });
    } finally {
      window.removeEventListener("keydown", stop, true);
    }
    expect(handlers.onClose).not.toHaveBeenCalled();
  });
});
