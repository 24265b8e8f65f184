import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { collectHeadings } from "./outline";
import { OutlinePanel } from "./outline-panel";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const translate = () => "Outline";

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function headingsOf(html: string) {
  const doc = document.createElement("div");
  doc.innerHTML = html;
  return collectHeadings(doc);
}

function show(html: string | ReturnType<typeof collectHeadings>, current: number, open: boolean) {
  const headings = typeof html === "string" ? headingsOf(html) : html;
  act(() => root.render(<OutlinePanel headings={headings} current={current} open={open} translate={translate} />));
  return headings;
}

const items = () => Array.from(host.querySelectorAll<HTMLButtonElement>("button.outline-item"));

describe("OutlinePanel", () => {
  it.each([
    ["no heading", "<p>x</p>"],
    ["a single heading", "<h1>Only</h1>"],
  ])("is absent with %s", (_name, html) => {
    show(html, 0, true);
    expect(host.innerHTML).toBe("");
  });

  it("lists every heading, indented by level, with the current one marked", () => {
    show("<h1>Top</h1><h2>Second</h2><h4>A rather long fourth-level heading</h4>", 1, true);
    const aside = host.querySelector("aside");
    expect(aside?.className).toBe("outline open");
    expect(aside?.querySelector(".outline-heading")?.textContent).toBe("Outline");
    expect(
      items().map((b) => [b.textContent, b.title, b.style.paddingLeft, b.classList.contains("current")]),
    ).toEqual([
      ["Top", "Top", "8px", false],
      ["Second", "Second", "20px", true],
      ["A rather long fourth-level heading", "A rather long fourth-level heading", "44px", false],
    ]);
  });

  it("stays in the page while closed but takes no tab stops", () => {
    show("<h1>a</h1><h2>b</h2>", 0, false);
    expect(host.querySelector("aside")?.className).toBe("outline");
    expect(items().map((b) => b.tabIndex)).toEqual([-1, -1]);
    show("<h1>a</h1><h2>b</h2>", 0, true);
    expect(items().map((b) => b.tabIndex)).toEqual([0, 0]);
  });

  it("jumps to the clicked heading, aligned with the top, and stays open", () => {
    const headings = show("<h1>a</h1><h2>b</h2><h2>c</h2>", 0, true);
    const jumps: [string, unknown][] = [];
    for (const { element } of headings) {
      element.scrollIntoView = (options?: boolean | ScrollIntoViewOptions) => jumps.push([element.textContent ?? "", options]);
    }
    act(() => items()[2]?.click());
    expect(jumps).toEqual([["c", { block: "start" }]]);
    expect(host.querySelector("aside")?.className).toBe("outline open");
  });

  it("scrolls the current entry into the panel's view when it opens and when it moves", () => {
    // One list throughout, as between two render passes of the pane.
    const html = headingsOf("<h1>a</h1><h2>b</h2><h2>c</h2><h2>d</h2>");
    const asked: string[] = [];
    const spy = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.localName === "button") asked.push(this.textContent ?? "");
      return new DOMRect(0, 0, 0, 0);
    });
    show(html, 3, false);
    expect(asked).toEqual([]);
    show(html, 3, true);
    show(html, 1, true);
    show(html, 1, true);
    expect(asked).toEqual(["d", "b"]);
    spy.mockRestore();
  });
});
