/**
 * A document inserted piece by piece must end up exactly as the one-pass
 * render: the same HTML string before sanitising, and the same DOM after
 * each piece went through the sanitiser on its own. Raw HTML that spans
 * blocks is where a careless cut would differ, so most cases are about it.
 */
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

import { OpenHtml, blockGroups } from "./block-groups";
import { previewCut } from "./parse-protocol";
import { parseDocument, pieceCount, unsafeHtml } from "./converter";
import { gfmRenderer } from "./pipeline";
import { newOwnMarks, sanitizeDocumentFragment } from "./sanitize";
import { translate } from "./test-translate";

function examples(file: string): string[] {
  const folder = join(dirname(fileURLToPath(import.meta.url)), "test-fixtures", "gfm-examples");
  const fence = "`".repeat(32);
  const text = readFileSync(join(folder, file), "utf8");
  const found: string[] = [];
  const pattern = new RegExp(`^${fence} example[^\\n]*\\n([\\s\\S]*?)^\\.$`, "gm");
  for (const match of text.matchAll(pattern)) found.push(match[1]!.replaceAll("→", "\t"));
  return found;
}

/** The document as the progressive render builds it: each piece sanitised and appended on its own. */
function piecewise(markdown: string): { html: string; pieces: number } {
  const marks = newOwnMarks();
  const parsed = parseDocument(markdown, translate, marks);
  const host = document.createElement("div");
  const pieces = parsed.renderPieces(0, pieceCount(parsed));
  for (const piece of pieces) host.append(sanitizeDocumentFragment(piece.html, marks));
  return { html: host.innerHTML, pieces: pieces.length };
}

function onePass(markdown: string): string {
  const host = document.createElement("div");
  host.append(gfmRenderer.renderFragment(markdown, translate));
  return host.innerHTML;
}

const rawHtmlCases: [string, string][] = [
  ["a div around Markdown", "# T\n\n<div class=\"note\">\n\n**bold** text\n\n- a\n- b\n\n</div>\n\nafter\n"],
  ["a div never closed", "para\n\n<div>\n\nin the div\n\n# heading\n\nmore\n"],
  ["bold opened in one paragraph", "one <b>bold\n\ntwo\n\nthree</b> four\n\nfive\n"],
  ["bold never closed", "one <b>bold\n\n## two\n\n- three\n"],
  ["an unterminated comment in a block", "a\n\n<div>\n<!-- start\n\nswallowed -->\n\nb\n\n<p>x --></p>\n\nc\n"],
  ["a script across blocks", "a\n\n<script>\nlet x = 1;\n\n</script>\n\nb\n"],
  ["a table spanning blocks", "<table><tr><td>\n\n**cell**\n\n</td></tr></table>\n\nafter\n"],
  ["head elements mid-document", "a\n\n<meta charset=x>\n\n<template><p>t</p></template>\n\n<title>t</title>\n\n<link rel=x>\n\nb\n"],
  ["plaintext", "a\n\n<plaintext>\n\n# not a heading\n\n- nor a list\n"],
  ["a self-closed div", "a\n\n<div/>\n\nb\n\n</div>\n\nc\n"],
  ["quotes and angle brackets in attributes", '<span title="a > b">\n\nx\n\n</span>\n\n<i title=\'<b>\'>y</i>\n\nz\n'],
  ["stray end tags", "a\n\n</p>\n\n</div>\n\n</b>\n\nb\n"],
  ["svg with self-closing children", "<svg><path d='M0 0'/>\n\n<circle r=1/></svg>\n\nafter\n"],
  ["details around Markdown", "<details><summary>S</summary>\n\n- a\n\n</details>\n\n# H\n"],
  ["footnotes and front matter", "---\ntitle: x\n---\n# H\n\nText[^1] and[^n].\n\n[^1]: One.\n[^n]: Two\n\n    code\n\nlast\n"],
  ["only front matter", "---\na: 1\n---\n"],
  ["empty", ""],
  ["an end tag that a div in between blocks", "<span>\n\n<div>\n\nx\n\n</span>\n\nafter\n\n</div>\n\nlast\n"],
  ["a bold closed across a div", "<b>\n\n<div>\n\nx\n\n</b>\n\nafter\n"],
  ["a paragraph closed by a div", "<p>\n\n<div>\n\nx\n\n</p>\n\nafter\n"],
  ["filtered tags are text", "<textarea>\n\n<div>\n\nx\n\n</textarea>\n\nafter\n\n<script>\n\n<div>\n\ny\n\n</script>\n\nz\n"],
  ["comments that close at once", "<!-->\n\n<div>\n\ntext\n\n<!-- x -->\n\nafter\n\n<!--->\n\nmore\n\n<!-- a --!>\n\nend\n"],
  ["CDATA in SVG", "<div><svg><![CDATA[></div>]]></svg>\n\nafter\n\n</div>\n\nz\n"],
  ["a quote inside an unquoted value", "<hr title=a'b><div>'>\n\ntext\n\nafter\n"],
  ["alerts, math and code", "> [!NOTE]\n> note\n\n$x$ and $$y$$\n\n```ts\nconst a = 1;\n```\n\n```math\nz\n```\n"],
];

describe("a document cut into pieces", () => {
  it.each(rawHtmlCases)("%s: same HTML and same DOM as one pass", (_name, markdown) => {
    const marks = newOwnMarks();
    const parsed = parseDocument(markdown, translate, marks);
    const joined = parsed
      .renderPieces(0, pieceCount(parsed))
      .map((p) => p.html)
      .join("");
    expect(joined).toBe(unsafeHtml(markdown, translate, marks));
    expect(piecewise(markdown).html).toBe(onePass(markdown));
  });

  const all = [...examples("core.txt"), ...examples("extensions.txt")];

  const batches = Array.from({ length: Math.ceil(all.length / 100) }, (_, i) => [i * 100, all.slice(i * 100, i * 100 + 100)] as const);

  it("reads the example files", () => expect(all.length).toBeGreaterThan(600));

  it.each(batches)("examples from %i on, one by one", (_first, batch) => {
    for (const markdown of batch) expect(piecewise(markdown).html, markdown).toBe(onePass(markdown));
  });

  it("the examples of the raw HTML sections all together", () => {
    // Raw HTML of one example meets the blocks of the next.
    const together = all.filter((markdown) => markdown.includes("<")).join("\n\n");
    const result = piecewise(together);
    expect(result.html).toBe(onePass(together));
    expect(result.pieces).toBeGreaterThan(5);
  });

  it("cuts between plain blocks and keeps each piece's first line", () => {
    const markdown = "---\na: 1\n---\n# One\n\npara\n\n- a\n- b\n\n```\ncode\n```\n";
    const parsed = parseDocument(markdown, translate, newOwnMarks());
    const pieces = parsed.renderPieces(0, pieceCount(parsed));
    expect(pieces.map((p) => p.line)).toEqual([0, 5, 7, 10]);
    expect(pieces[0]!.html).toMatch(/^<details/);
  });
});

describe("what raw HTML leaves open", () => {
  const cases: [string, boolean][] = [
    ["<div>x</div>", true],
    ["<div>", false],
    ["<br><img src=x><hr/>", true],
    ["<!-- c -->", true],
    ["<!-- c", false],
    ["<script>a</script>", true],
    ["<script>a</scriptx>", false],
    ["<style>b</STYLE >", true],
    ["<b><i>x</i>", false],
    ["</div>", true],
    ["<div title='>'>", false],
    ["<!doctype html>", true],
    ["<plaintext>", false],
    ["<div", false],
    ["a < b and c > d", true],
  ];
  it.each(cases)("%s → balanced %s", (html, balanced) => {
    const open = new OpenHtml();
    open.feed(html);
    expect(open.balanced).toBe(balanced);
  });

  it("an element opened in one block and closed in a later one joins the blocks between", () => {
    const tokens = [
      { type: "html_block", nesting: 0, content: "<div>\n", map: [0, 1] as [number, number], children: null },
      { type: "paragraph_open", nesting: 1, content: "", map: [2, 3] as [number, number], children: null },
      { type: "inline", nesting: 0, content: "x", map: [2, 3] as [number, number], children: [] },
      { type: "paragraph_close", nesting: -1, content: "", map: null, children: null },
      { type: "html_block", nesting: 0, content: "</div>\n", map: [4, 5] as [number, number], children: null },
      { type: "hr", nesting: 0, content: "", map: [6, 7] as [number, number], children: null },
    ];
    expect(blockGroups(tokens).map((g) => [g.start, g.end, g.line])).toEqual([
      [0, 5, 0],
      [5, 6, 6],
    ]);
  });
});

describe("where a big document's top may be cut for a preview", () => {
  const filler = (n: number) => "word ".repeat(n / 5).trim();
  // [case, text, limit, the text the preview ends with, or null for no preview]
  it.each([
    ["at the first blank line after the limit", `${filler(100)}\n\n${filler(50)}\n\nrest\n`, 100, `${filler(50)}\n`],
    ["not inside fenced code", `${filler(90)}\n\n\`\`\`\n${filler(20)}\n\ncode\n\`\`\`\n\nafter\n`, 100, "code\n```\n"],
    ["a longer closing fence closes", `${filler(90)}\n\n~~~~\nx\n\n~~~~~~\n\nz\n`, 100, "x\n\n~~~~~~\n"],
    ["a shorter one does not", `${filler(90)}\n\n~~~~\nx\n\n~~~\n\n~~~~\n\nz\n`, 100, "~~~\n\n~~~~\n"],
    ["a backtick line with backticks in its info string is no fence", `${filler(100)}\n\`\`\`a\`b\n\nz\n`, 100, "```a`b\n"],
    ["too short to cut", "short\n\ntext\n", 100, null],
    ["a fence never closed", `${filler(50)}\n\n\`\`\`\n${filler(400)}\n\n${filler(50)}\n`, 100, null],
  ] as const)("%s", (_name, text, chars, endsWith) => {
    const cut = previewCut(text, chars);
    if (endsWith === null) return expect(cut).toBeNull();
    expect(cut).not.toBeNull();
    expect(cut!).toBeGreaterThanOrEqual(chars);
    expect(text.slice(0, cut!).endsWith(endsWith)).toBe(true);
    // The cut stands at the start of a blank line.
    expect(text.slice(cut!).startsWith("\n")).toBe(true);
  });
});
