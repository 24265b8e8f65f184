import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { MarkdownPane, type MarkdownPaneProps } from "./markdown-pane";
import { resetReloadMemo } from "./reload-parse";
import { paneProps, stubLayout } from "./test-pane";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  stubLayout();
  // Revealing a hit has nowhere to scroll.
  Element.prototype.scrollIntoView ??= () => {};
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  // The parse memo is the page's, not a pane's: each test starts without one.
  resetReloadMemo();
});

const props = paneProps;

const marks = () => host.querySelectorAll(".sorvel-search-hit");
const currentMark = () => Array.from(marks()).findIndex((mark) => mark.classList.contains("current"));

function typeQuery(text: string) {
  const input = host.querySelector<HTMLInputElement>(".search-bar input")!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function press(init: KeyboardEventInit, target: EventTarget = window) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
  });
}

describe("find stays true over every render pass", () => {
  const text = "cat one\n\ncat two\n\ncat three\n";

  it.each([
    ["the roots change", { roots: ["/r", "/other"] }],
    ["the colour scheme changes", { themeTick: 1 }],
    ["the text is reloaded with one hit fewer", { content: "cat one\n\ncat two\n" }],
  ] as [string, Partial<MarkdownPaneProps>][])("when %s, the marks, the counter and the current hit match the new document", (_name, change) => {
    act(() => root.render(<MarkdownPane {...props({ content: text })} />));
    press({ key: "f", ctrlKey: true });
    typeQuery("cat");
    press({ key: "Enter" }, host.querySelector(".search-bar input")!);
    expect(marks()).toHaveLength(3);
    expect(currentMark()).toBe(1);

    act(() => root.render(<MarkdownPane {...props({ content: text, ...change })} />));
    const expected = (change.content ?? text).split("cat").length - 1;
    expect(marks()).toHaveLength(expected);
    expect(currentMark()).toBe(1);
    expect(host.querySelector(".search-bar")!.textContent).toContain(`2/${expected}`);

    // Stepping still moves over the new marks, wrapping at the end.
    press({ key: "Enter" }, host.querySelector(".search-bar input")!);
    expect(currentMark()).toBe(expected === 3 ? 2 : 0);
  });
});

describe("the outline follows every render pass", () => {
  const text = "# One\n\nFirst part.\n\n## Two\n\nSecond part.\n\n## Three\n\nThird part.\n";

  it.each([
    ["a line is appended", { content: text + "\nOne more line.\n" }, ["One", "Two", "Three"]],
    ["a heading is renamed", { content: text.replace("## Two", "## Second") }, ["One", "Second", "Three"]],
    ["the text under a heading changes", { content: text.replace("Second part.", "Second part, longer now.") }, ["One", "Two", "Three"]],
    ["a heading is added", { content: text + "\n## Four\n" }, ["One", "Two", "Three", "Four"]],
    // Every heading is made anew with the same text.
    ["the colour scheme changes", { themeTick: 1 }, ["One", "Two", "Three"]],
  ] as [string, Partial<MarkdownPaneProps>, string[]][])("when %s, its entries name the new headings and jump to the ones on screen", (_name, change, names) => {
    const jumpedTo: Element[] = [];
    const scroll = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = function (this: Element) {
      jumpedTo.push(this);
    };
    try {
      act(() => root.render(<MarkdownPane {...props({ content: text, outlineOpen: true })} />));
      act(() => root.render(<MarkdownPane {...props({ content: text, outlineOpen: true, ...change })} />));
      const entries = Array.from(host.querySelectorAll<HTMLButtonElement>("button.outline-item"));
      expect(entries.map((entry) => entry.textContent)).toEqual(names);
      for (const entry of entries) act(() => entry.click());
      expect(jumpedTo.map((heading) => [heading.isConnected, heading.textContent])).toEqual(names.map((name) => [true, name]));
    } finally {
      Element.prototype.scrollIntoView = scroll;
    }
  });
});
