import { afterEach, describe, expect, it, vi } from "vitest";

import { type PaneAccess, markdownToCopy, printFocusedPane, selectAllInPane } from "./pane-commands";
import { clampMenuPosition } from "./context-menus";

const SOURCE = "# Title\n\nIntro line.\n\n- one\n- two\n- three\n\nAfter.\n";

/** A main pane with a rendered list carrying its source-line marks, and a find box. */
function setUp(): { panes: PaneAccess; input: HTMLInputElement; main: HTMLElement; right: HTMLElement } {
  document.body.innerHTML = `
    <section class="pane pane-main"><input type="text" value="needle in text">
      <div class="markdown-body">
        <h1 data-source-line="0" data-source-line-end="1">Title</h1>
        <p data-source-line="2" data-source-line-end="3">Intro line.</p>
        <ul data-source-line="4" data-source-line-end="7">
          <li data-source-line="4" data-source-line-end="5">one</li>
          <li data-source-line="5" data-source-line-end="6">two</li>
          <li data-source-line="6" data-source-line-end="7">three</li>
        </ul>
        <p data-source-line="8" data-source-line-end="9">After.</p>
      </div>
    </section>
    <section class="pane pane-right"><div class="markdown-body"><p data-source-line="0" data-source-line-end="1">Right text</p></div></section>`;
  const main = document.querySelector<HTMLElement>(".pane-main .markdown-body")!;
  const right = document.querySelector<HTMLElement>(".pane-right .markdown-body")!;
  const panes: PaneAccess = {
    focusedPane: "main",
    documentOf: (pane) => (pane === "main" ? main : right),
    sourceOf: (pane) => (pane === "main" ? SOURCE : "Right text\n"),
  };
  return { panes, input: document.querySelector("input")!, main, right };
}

function select(node: Node, start: number, end: number): void {
  const range = document.createRange();
  range.setStart(node, start);
  range.setEnd(node, end);
  const selection = document.getSelection()!;
  selection.removeAllRanges();
  selection.addRange(range);
}

afterEach(() => {
  document.getSelection()?.removeAllRanges();
  document.body.className = "";
});

describe("markdownToCopy", () => {
  it("copies the whole list's source for a few words inside one item", () => {
    const { panes, main } = setUp();
    select(main.querySelectorAll("li")[1]!.firstChild!, 0, 2);
    expect(markdownToCopy(panes)).toBe("- one\n- two\n- three\n");
  });

  it("copies the focused pane's whole file without a selection, and the right pane's source for a selection there", () => {
    const { panes, right } = setUp();
    expect(markdownToCopy(panes)).toBe(SOURCE);
    select(right.querySelector("p")!.firstChild!, 0, 5);
    expect(markdownToCopy(panes)).toBe("Right text\n");
    expect(markdownToCopy({ ...panes, focusedPane: "right", sourceOf: () => null })).toBeNull();
  });

  it("copies a text box's own selection, or nothing when it has none", () => {
    const { panes, input } = setUp();
    input.focus();
    input.setSelectionRange(0, 6);
    expect(markdownToCopy(panes)).toBe("needle");
    input.setSelectionRange(3, 3);
    expect(markdownToCopy(panes)).toBeNull();
  });
});

describe("selectAllInPane", () => {
  it("selects the focused text box's text, not the document", () => {
    const { panes, input } = setUp();
    input.focus();
    input.setSelectionRange(2, 2);
    selectAllInPane(panes);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, input.value.length]);
    expect(document.getSelection()?.toString()).not.toContain("Intro");
  });

  it("selects the focused pane's whole document", () => {
    const { panes, input } = setUp();
    input.blur();
    selectAllInPane({ ...panes, focusedPane: "right" });
    expect(document.getSelection()?.toString().trim()).toBe("Right text");
    selectAllInPane(panes);
    expect(document.getSelection()?.toString()).toContain("Intro line.");
  });
});

describe("printFocusedPane", () => {
  it("marks the focused pane for print, draws paper diagrams, then prints", async () => {
    const { panes, right } = setUp();
    const order: string[] = [];
    await printFocusedPane(
      { ...panes, focusedPane: "right" },
      {
        printDiagrams: async (element) => void order.push(element === right ? "diagrams right" : "diagrams ?"),
        print: async () => void order.push(`print ${document.body.className}`),
        printFailed: () => order.push("failed"),
      },
    );
    expect(order).toEqual(["diagrams right", "print print-right"]);
  });

  it("prints despite a diagram failure, reports a print failure, and does nothing for an empty pane", async () => {
    const { panes } = setUp();
    document.body.classList.add("print-right");
    const printFailed = vi.fn();
    await printFocusedPane(panes, {
      printDiagrams: () => Promise.reject(new Error("mermaid")),
      print: () => Promise.reject("Failed to open print panel: x"),
      printFailed,
    });
    expect(document.body.className).toBe("print-main");
    expect(printFailed).toHaveBeenCalledWith("Failed to open print panel: x");

    const print = vi.fn(async () => null);
    await printFocusedPane({ ...panes, documentOf: () => null }, { print, printDiagrams: async () => {}, printFailed });
    expect(print).not.toHaveBeenCalled();
  });
});

describe("clampMenuPosition", () => {
  const menu = { width: 200, height: 120 };
  const win = { width: 1000, height: 700 };
  it.each([
    [{ x: 10, y: 10 }, { x: 10, y: 10 }],
    [{ x: 999, y: 699 }, { x: 796, y: 576 }],
    [{ x: 0, y: -5 }, { x: 4, y: 4 }],
  ])("moves %o to %o", (point, placed) => {
    expect(clampMenuPosition(point, menu, win)).toEqual(placed);
  });

  it("keeps a menu larger than the window at the top-left margin", () => {
    expect(clampMenuPosition({ x: 50, y: 50 }, { width: 300, height: 300 }, { width: 200, height: 200 })).toEqual({ x: 4, y: 4 });
  });
});
