import { describe, expect, it } from "vitest";

import {
  collectHeadings,
  currentHeadingIndex,
  entryIndent,
  keepEntryVisible,
  MAX_OUTLINE_HEADINGS,
  outlineAvailable,
  readingLine,
} from "./outline";

function documentOf(html: string): HTMLDivElement {
  const root = document.createElement("div");
  root.innerHTML = html;
  return root;
}

/** Gives `element` a layout box, which jsdom does not compute. */
function placeAt(element: Element, top: number, height = 20): void {
  element.getBoundingClientRect = () => new DOMRect(0, top, 100, height);
}

describe("collectHeadings", () => {
  it("takes Markdown and raw HTML headings in document order with their level and text", () => {
    const root = documentOf(
      '<h1 id="t">Title</h1><p>x</p><div><h3>Deep <em>part</em></h3></div><H2>Raw</H2><h6>Six</h6><header>no</header>',
    );
    expect(collectHeadings(root).map(({ level, text }) => [level, text])).toEqual([
      [1, "Title"],
      [3, "Deep part"],
      [2, "Raw"],
      [6, "Six"],
    ]);
    expect(collectHeadings(root)[1]?.element).toBe(root.querySelector("h3"));
  });

  it(`stops after ${MAX_OUTLINE_HEADINGS} headings`, () => {
    const html = Array.from({ length: MAX_OUTLINE_HEADINGS + 3 }, (_, i) => `<h2>H${i}</h2>`).join("");
    const headings = collectHeadings(documentOf(html));
    expect(headings).toHaveLength(MAX_OUTLINE_HEADINGS);
    expect(headings.at(-1)?.text).toBe(`H${MAX_OUTLINE_HEADINGS - 1}`);
  });
});

describe("outlineAvailable", () => {
  it.each([
    ["no heading", "<p>x</p>", false],
    ["one heading", "<h1>only</h1><p>x</p>", false],
    ["two headings", "<h1>a</h1><h2>b</h2>", true],
    ["headings of the plain-text fallback (none)", '<pre class="sorvel-plain"># a\n# b</pre>', false],
  ])("%s → %s", (_name, html, expected) => {
    expect(outlineAvailable(collectHeadings(documentOf(html)))).toBe(expected);
  });
});

describe("currentHeadingIndex", () => {
  const headingsAt = (tops: number[]) => tops.map((top) => ({ element: Object.assign(document.createElement("h2"), { top }) }));
  const top = (element: Element) => (element as HTMLElement & { top: number }).top;

  it.each([
    ["the reading line above the first heading", [100, 300, 500], 50, 0],
    ["the line exactly on a heading's top", [100, 300, 500], 300, 1],
    ["the line between two headings", [100, 300, 500], 299, 0],
    ["the line past the last heading", [100, 300, 500], 900, 2],
    ["headings scrolled above the view", [-800, -400, -10, 200], 8, 2],
    ["a single heading below the line", [400], 8, 0],
    ["no headings", [], 8, -1],
  ])("%s", (_name, tops, line, expected) => {
    expect(currentHeadingIndex(headingsAt(tops), line, top)).toBe(expected);
  });

  it("measures the reading line 8 px below the scroll container's top", () => {
    const scroller = document.createElement("div");
    placeAt(scroller, 40, 600);
    const headings = [10, 44, 48, 49].map((y) => {
      const element = document.createElement("h2");
      placeAt(element, y);
      return { element };
    });
    // 48 lies exactly on 40 + 8, 49 just below it.
    expect(currentHeadingIndex(headings, readingLine(scroller))).toBe(2);
  });
});

describe("entryIndent", () => {
  it.each([
    [1, 8],
    [2, 20],
    [6, 68],
  ])("level %i → %i px", (level, px) => {
    expect(entryIndent(level)).toBe(px);
  });
});

describe("keepEntryVisible", () => {
  function panelShowing(viewTop: number, viewHeight: number, scrollTop: number) {
    const panel = document.createElement("aside");
    placeAt(panel, viewTop, viewHeight);
    Object.defineProperty(panel, "clientHeight", { value: viewHeight });
    panel.scrollTop = scrollTop;
    let scrolled = scrollTop;
    Object.defineProperty(panel, "scrollTop", {
      get: () => scrolled,
      set: (value: number) => {
        scrolled = value;
      },
    });
    return panel;
  }

  it.each([
    ["an entry above the view goes to the top", 300, 100, 80, 20, 280],
    ["an entry below the view goes to the bottom", 300, 100, 460, 20, 380],
    ["an entry partly below is brought up just enough", 300, 100, 390, 20, 310],
    ["an entry in view stays put", 300, 100, 200, 20, 300],
  ])("%s", (_name, scrollTop, viewTop, entryTop, entryHeight, expected) => {
    const panel = panelShowing(viewTop, 300, scrollTop);
    const entry = document.createElement("button");
    placeAt(entry, entryTop, entryHeight);
    keepEntryVisible(panel, entry);
    expect(panel.scrollTop).toBe(expected);
  });
});
