import { afterEach, describe, expect, it } from "vitest";

import { gfmRenderer } from "./pipeline";
import { sliceLines, sourceForSelection } from "./source-selection";
import { translate } from "./test-translate";

describe("sliceLines", () => {
  it.each([
    ["one middle line", "a\nb\nc\n", 1, 2, "b\n"],
    ["several lines", "a\nb\nc\n", 0, 2, "a\nb\n"],
    ["the last line without a break", "a\nb\nc", 2, 3, "c"],
    ["an end past the text", "a\nb\nc", 1, 9, "b\nc"],
    ["a start past the text", "a\nb", 2, 3, ""],
    ["a start at the end of the text", "a\nb\n", 2, 3, ""],
    ["an empty range", "a\nb\n", 1, 1, ""],
    ["CRLF breaks, counted once", "a\r\nb\r\nc\r\n", 1, 2, "b\r\n"],
  ])("takes %s", (_name, text, start, end, expected) => {
    expect(sliceLines(text, start, end)).toBe(expected);
  });
});

describe("sourceForSelection", () => {
  afterEach(() => {
    document.body.replaceChildren();
  });

  function show(html: string): HTMLDivElement {
    const body = document.createElement("div");
    body.className = "markdown-body";
    body.innerHTML = html;
    document.body.append(body);
    return body;
  }

  /** A range over characters `from` to `to` of the first text node inside `element`. */
  function rangeIn(element: Element, from: number, to: number): Range {
    const text = document.createTreeWalker(element, NodeFilter.SHOW_TEXT).nextNode()!;
    const range = document.createRange();
    range.setStart(text, from);
    range.setEnd(text, to);
    return range;
  }

  const file = [
    "---", //                    0
    "title: x",
    "---",
    "# Heading", //              3
    "",
    "First line of a paragraph", // 5
    "and its second line.   ",
    "",
    "- one", //                  8
    "- two",
    "  - nested",
    "",
    "<div class=raw>raw html</div>", // 12
    "",
  ].join("\n");

  it("gives a paragraph's whole source lines for a few words in it", () => {
    const body = show(gfmRenderer.render(file, translate));
    const range = rangeIn(body.querySelector("p")!, 6, 10);
    expect(sourceForSelection(body, file, range, "line")).toBe("First line of a paragraph\nand its second line.\n");
  });

  it("gives the whole list for text inside one of its items", () => {
    const body = show(gfmRenderer.render(file, translate));
    const range = rangeIn(body.querySelector("li li")!, 0, 3);
    expect(sourceForSelection(body, file, range, "nes")).toBe("- one\n- two\n  - nested\n");
  });

  it("spans every block that a selection crosses", () => {
    const body = show(gfmRenderer.render(file, translate));
    const range = document.createRange();
    range.setStart(body.querySelector("h1")!.firstChild!, 2);
    range.setEnd(body.querySelector("p")!.firstChild!, 5);
    expect(sourceForSelection(body, file, range, "ading\nFirst")).toBe(
      "# Heading\n\nFirst line of a paragraph\nand its second line.\n",
    );
  });

  it("gives the front matter block's lines", () => {
    const body = show(gfmRenderer.render(file, translate));
    const range = rangeIn(body.querySelector("details pre")!, 0, 5);
    expect(sourceForSelection(body, file, range, "title")).toBe("---\ntitle: x\n---\n");
  });

  it.each([
    ["the selected text", "raw", "raw"],
    ["the whole file when nothing reads as text", "", file],
  ])("falls back to %s inside unmarked raw HTML", (_name, selected, expected) => {
    const body = show(gfmRenderer.render(file, translate));
    const range = rangeIn(body.querySelector("div.raw")!, 0, 3);
    expect(sourceForSelection(body, file, range, selected)).toBe(expected);
  });

  it("ignores marks that are not numbers", () => {
    const body = show('<div data-source-line="x" data-source-line-end="">text</div>');
    const range = rangeIn(body.querySelector("div")!, 0, 2);
    expect(sourceForSelection(body, "source\n", range, "te")).toBe("te");
  });

  it("gives exactly the selected text in the plain-text fallback", () => {
    const text = "# Not rendered\n\nplain   text  \n";
    const body = show("");
    const pre = document.createElement("pre");
    pre.className = "sorvel-plain";
    pre.textContent = text;
    body.append(pre);
    const range = rangeIn(pre, 2, 14);
    expect(sourceForSelection(body, text, range, "Not rendered")).toBe("Not rendered");
  });
});
