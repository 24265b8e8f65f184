import { describe, expect, it } from "vitest";

import { PLAIN_BLOCK_CHARS, PLAIN_BLOCK_LINES, PLAIN_ROW_CHARS, buildPlainText, splitPlainText } from "./plain-text";
import { sliceLines, sourceForSelection } from "./source-selection";
import { highlightMatches } from "./find";

const small = { chars: 10, lines: 3 };

/** Lines counted as the rest of the document view counts them: separated by "\n". */
const lineCount = (text: string) => (text === "" ? 0 : text.split("\n").length - (text.endsWith("\n") ? 1 : 0));

describe("splitting the plain text into blocks of whole lines", () => {
  it.each([
    ["empty text", "", small, []],
    ["one short line without a break", "abc", small, [["abc", 0, 1]]],
    ["a lone line break", "\n", small, [["\n", 0, 1]]],
    ["the line limit", "a\nb\nc\nd\ne\n", small, [["a\nb\nc\n", 0, 3], ["d\ne\n", 3, 5]]],
    ["a line that would overflow the character limit starts the next block", "01234\n6789\nabcde\nf", small, [
      ["01234\n", 0, 1],
      ["6789\n", 1, 2],
      ["abcde\nf", 2, 4],
    ]],
    ["a line longer than the limit is a block of its own", "a\n0123456789abcdef\nb\n", small, [
      ["a\n", 0, 1],
      ["0123456789abcdef\n", 1, 2],
      ["b\n", 2, 3],
    ]],
    ["\\r\\n counts as one break and its \\r stays on its line", "ab\r\ncd\r\nef\r\ngh\r\n", small, [
      ["ab\r\ncd\r\n", 0, 2],
      ["ef\r\ngh\r\n", 2, 4],
    ]],
    ["a lone \\r is no break", "a\rb\rc\rd\re\rf\n", { chars: 100, lines: 1 }, [["a\rb\rc\rd\re\rf\n", 0, 1]]],
    ["empty lines count", "\n\n\n\n", small, [["\n\n\n", 0, 3], ["\n", 3, 4]]],
    ["no final break: the last line still counts", "a\nb\nc\nd", small, [["a\nb\nc\n", 0, 3], ["d", 3, 4]]],
  ] as const)("%s", (_name, text, limits, expected) => {
    const blocks = splitPlainText(text, limits);
    expect(blocks.map((b) => [b.text, b.line, b.endLine])).toEqual(expected);
    expect(blocks.map((b) => b.text).join("")).toBe(text);
  });

  it("guesses the rows of a block, a long line wrapping and an empty line taking one", () => {
    const text = "a\n" + "x".repeat(PLAIN_ROW_CHARS * 2 + 10) + "\r\n\n" + "y".repeat(PLAIN_ROW_CHARS);
    expect(splitPlainText(text, { chars: 1000, lines: 10 }).map((b) => b.rows)).toEqual([1 + 3 + 1 + 1]);
  });

  it("keeps a single line of 3 MB whole, and blocks of a large text join back to it exactly", () => {
    const long = "x".repeat(3_000_000);
    const text = "head\r\n" + "short line\n".repeat(2000) + long + "\n" + "tail ".repeat(5000) + "\r\n\nend";
    const blocks = splitPlainText(text);
    // Compared as booleans: a failing comparison of megabytes prints megabytes.
    expect(blocks.map((b) => b.text).join("") === text).toBe(true);
    expect(blocks.filter((b) => b.text.includes("x")).map((b) => b.text === long + "\n")).toEqual([true]);
    // Lines run on without gaps, every block ends after a line break but the
    // last, and each block's lines are the lines of the text it covers.
    for (const [i, b] of blocks.entries()) {
      expect(b.line).toBe(i === 0 ? 0 : blocks[i - 1]!.endLine);
      expect(b.endLine - b.line).toBe(lineCount(b.text));
      if (i < blocks.length - 1) expect(b.text.endsWith("\n")).toBe(true);
      expect(b.endLine - b.line).toBeLessThanOrEqual(PLAIN_BLOCK_LINES);
      // Only a block of one line may outgrow the limit, by that line.
      if (b.endLine - b.line > 1) expect(b.text.length).toBeLessThanOrEqual(PLAIN_BLOCK_CHARS);
      expect(sliceLines(text, b.line, b.endLine) === b.text).toBe(true);
    }
    expect(blocks[blocks.length - 1]!.endLine).toBe(text.split("\n").length);
  });
});

describe("the plain-text document", () => {
  const text = "alpha\nbeta needle\r\ngamma\n\nneedle delta\nepsilon needle";

  it("is one pre of marked blocks whose text is the file's text", () => {
    const pre = buildPlainText(document, text, { chars: 20, lines: 3 });
    expect(pre.localName).toBe("pre");
    expect(pre.className).toBe("sorvel-plain");
    expect(pre.textContent).toBe(text);
    const marks = Array.from(pre.children, (el) => [
      el.className,
      el.getAttribute("data-source-line"),
      el.getAttribute("data-source-line-end"),
      el.textContent,
      // The text sits in an inner element with the block's guessed rows, and nothing else is marked.
      Array.from(el.children, (c) => `${c.className} ${(c as HTMLElement).style.getPropertyValue("--sorvel-plain-rows")}`).join(),
      el.querySelectorAll("[data-source-line]").length,
    ]);
    expect(marks).toEqual([
      ["sorvel-plain-block", "0", "2", "alpha\nbeta needle\r\n", "sorvel-plain-lines 2", 0],
      ["sorvel-plain-block", "2", "5", "gamma\n\nneedle delta\n", "sorvel-plain-lines 3", 0],
      ["sorvel-plain-block", "5", "6", "epsilon needle", "sorvel-plain-lines 1", 0],
    ]);
    // Text only: markup in the file stays text.
    const hostile = buildPlainText(document, '<img src=x onerror="alert(1)">\n<b>bold</b>\n');
    expect(hostile.querySelector("img, b")).toBeNull();
    expect(hostile.textContent).toBe('<img src=x onerror="alert(1)">\n<b>bold</b>\n');
  });

  it("is an empty pre for an empty text", () => {
    const pre = buildPlainText(document, "");
    expect([pre.className, pre.childNodes.length]).toEqual(["sorvel-plain", 0]);
  });

  it("is found over all its blocks, and a selection in it copies as the selected text", () => {
    const body = document.createElement("div");
    body.append(buildPlainText(document, text, { chars: 20, lines: 3 }));
    const marks = highlightMatches(body, "NEEDLE");
    expect(marks.map((m) => m.closest("[data-source-line]")?.getAttribute("data-source-line"))).toEqual(["0", "2", "5"]);

    const range = document.createRange();
    const texts = body.querySelectorAll(".sorvel-plain-lines");
    range.setStart(texts[0]!.firstChild!, 3);
    range.setEnd(texts[2]!.firstChild!, 3);
    expect(sourceForSelection(body, text, range, "the selected text")).toBe("the selected text");
  });
});
