/**
 * A reload that keeps the unchanged pieces must end as the same DOM as a
 * render from scratch, whatever the change did to the pieces around it:
 * moved lines, references and footnotes defined elsewhere, heading ids made
 * unique across the document, raw HTML across blocks.
 */
import { describe, expect, it } from "vitest";

import { parseDocument, pieceCount } from "./converter";
import {
  type KeptPieces,
  joinStarts,
  keptBounds,
  planReuse,
  replaceChanged,
  sanitizePieces,
  shiftLineMarks,
  smallChange,
} from "./piece-reuse";
import { gfmRenderer } from "./pipeline";
import { type OwnMarks, newOwnMarks } from "./sanitize";
import { translate } from "./test-translate";

function piecesOf(text: string, marks: OwnMarks): string[] {
  const parsed = parseDocument(text, translate, marks);
  return parsed.renderPieces(0, pieceCount(parsed)).map((piece) => piece.html);
}

function renderAfresh(text: string): { host: HTMLElement; kept: KeptPieces } {
  const marks = newOwnMarks();
  const html = piecesOf(text, marks);
  const { fragment, starts } = sanitizePieces(html, marks);
  expect(starts).not.toBeNull();
  const host = document.createElement("div");
  host.append(fragment);
  return { host, kept: { html, starts: starts!, marks, content: text, context: "" } };
}

/** The same steps as a reload in the pane: compare, then put the changed run in. */
function reload(host: HTMLElement, kept: KeptPieces, text: string) {
  const html = piecesOf(text, kept.marks);
  const plan = planReuse(kept, html, text);
  const bounds = keptBounds(host, kept, plan);
  expect(bounds).not.toBeNull();
  const middle = sanitizePieces(html.slice(plan.prefix, html.length - plan.suffix), kept.marks);
  expect(middle.starts).not.toBeNull();
  replaceChanged(host, bounds!, middle.fragment, plan.lineDelta);
  return { plan, kept: { html, starts: joinStarts(kept, plan, middle.starts!), marks: kept.marks, content: text, context: "" } };
}

function onePass(text: string): string {
  const host = document.createElement("div");
  host.append(gfmRenderer.renderFragment(text, translate));
  return host.innerHTML;
}

const sections = (n: number, from = 0) =>
  Array.from({ length: n }, (_, i) => `## Chapter ${i + from}\n\nText of chapter ${i + from} with \`code\` and *emphasis*.\n\n- one\n- [x] two\n`).join("\n");

const base = `# Title\n\nIntro with a [ref] link and a note[^a].\n\n${sections(6)}\n[^a]: The note.\n`;

// [name, before, after, least kept at the start, least kept at the end]
const cases: [string, string, string, number, number][] = [
  ["a paragraph appended", base, `${base}\nOne more line.\n`, 10, 0],
  ["lines inserted in the middle", base, base.replace("## Chapter 3\n", "## Chapter 3\n\nNew paragraph\nover two lines.\n"), 6, 6],
  ["a section deleted", base, base.replace(/## Chapter 2\n[\s\S]*?(?=## Chapter 3)/, ""), 4, 8],
  ["blank lines only", base, base.replace("## Chapter 4", "\n\n\n## Chapter 4"), 8, 5],
  ["a reference defined at the end", base, `${base}\n[ref]: https://example.com\n`, 1, 0],
  ["a footnote added before another", base, base.replace("Text of chapter 1 ", "Text[^z] of chapter 1 ") + "\n[^z]: First now.\n", 1, 0],
  ["a heading whose id the later ones must step over", base, base.replace("## Chapter 1", "## Chapter 4\n\n## Chapter 1"), 2, 0],
  ["a paragraph turned into a heading", base, base.replace("Text of chapter 2 with `code` and *emphasis*.\n", "Text of chapter 2 with `code` and *emphasis*.\n===\n"), 4, 6],
  // The note's definition goes into the code too, so the intro's reference changes.
  ["a fence left open swallows the rest", base, base.replace("## Chapter 3\n", "```\n## Chapter 3\n"), 1, 0],
  ["front matter changed", `---\ntitle: a\n---\n${base}`, `---\ntitle: b\nmore: c\n---\n${base}`, 0, 10],
  [
    "raw HTML across blocks edited inside",
    `a\n\n<div class="box">\n\n**in** it\n\n</div>\n\n${sections(3)}`,
    `a\n\n<div class="box">\n\n**in** it, changed\n\n</div>\n\n${sections(3)}`,
    // A piece never starts with raw HTML: the div goes with the paragraph before it.
    0,
    6,
  ],
  ["everything replaced", base, `# Other\n\n${sections(3, 10)}`, 0, 0],
];

describe("a reload keeping the unchanged pieces", () => {
  it.each(cases)("%s: the same DOM as a render from scratch", (_, before, after, prefix, suffix) => {
    const { host, kept } = renderAfresh(before);
    const keptFirst = host.firstChild;
    const keptLast = host.lastChild;
    const { plan } = reload(host, kept, after);
    expect(host.innerHTML).toBe(onePass(after));
    expect(plan.prefix).toBeGreaterThanOrEqual(prefix);
    expect(plan.suffix).toBeGreaterThanOrEqual(suffix);
    // Kept means the very nodes, not copies of them.
    if (plan.prefix > 0) expect(host.firstChild).toBe(keptFirst);
    if (plan.suffix > 0) expect(host.lastChild).toBe(keptLast);
  });

  it("stays right over a series of reloads, each keeping what the last one made", () => {
    const texts = [base, `${base}\nA.\n`, `# Top\n\n${base}\nA.\n`, `# Top\n\n${base.replace("Chapter 3", "Chapter three")}\nA.\n`, `# Top\n\nB.\n`];
    let { host, kept } = renderAfresh(texts[0]!);
    for (const text of texts.slice(1)) {
      kept = reload(host, kept, text).kept;
      expect(host.innerHTML).toBe(onePass(text));
    }
  });

  it("moves the kept tail's line marks by the lines the change added", () => {
    const { host, kept } = renderAfresh(base);
    reload(host, kept, base.replace("## Chapter 5", "x\n\ny\n\n## Chapter 5"));
    const heading = Array.from(host.querySelectorAll("h2")).find((h) => h.textContent?.includes("Chapter 5"));
    const fresh = document.createElement("div");
    fresh.innerHTML = onePass(base.replace("## Chapter 5", "x\n\ny\n\n## Chapter 5"));
    const expected = Array.from(fresh.querySelectorAll("h2")).find((h) => h.textContent?.includes("Chapter 5"));
    expect(heading?.getAttribute("data-source-line")).toBe(expected?.getAttribute("data-source-line"));
    expect(Number(heading?.getAttribute("data-source-line"))).toBeGreaterThan(0);
  });
});

describe("piece boundaries", () => {
  it("cannot be forged by the document, and never stay in it", () => {
    const marks = newOwnMarks();
    const html = piecesOf('a\n\n<i class="sorvel-piece"></i>\n\nb <i class="sorvel-piece">x</i>\n', marks);
    const { fragment, starts } = sanitizePieces(html, marks);
    expect(starts).toHaveLength(html.length);
    const host = document.createElement("div");
    host.append(fragment);
    expect(host.querySelector(".sorvel-piece")).toBeNull();
    expect(host.innerHTML).toBe(onePass('a\n\n<i class="sorvel-piece"></i>\n\nb <i class="sorvel-piece">x</i>\n'));
  });

  it("are not trusted once a pass replaced a kept node", () => {
    // A drawing, say, took the place of the first block the change touches.
    const { host, kept } = renderAfresh(base);
    const text = base.replace("Text of chapter 3", "Changed text of chapter 3");
    const plan = planReuse(kept, piecesOf(text, kept.marks), text);
    expect(keptBounds(host, kept, plan)).not.toBeNull();
    (kept.starts[plan.prefix] as Element).replaceWith(document.createElement("div"));
    expect(keptBounds(host, kept, plan)).toBeNull();
  });
});

describe("line marks and change size", () => {
  it("shifts only the render's own line marks", () => {
    const marks = newOwnMarks();
    const html = `<p ${marks.line}="3" ${marks.lineEnd}="5" data-x="3">x="3"</p>`;
    expect(shiftLineMarks(html, marks, 2)).toBe(`<p ${marks.line}="5" ${marks.lineEnd}="7" data-x="3">x="3"</p>`);
    expect(shiftLineMarks(html, marks, 0)).toBe(html);
  });

  it.each([
    ["an append", "a".repeat(100), "a".repeat(100) + "b", true],
    ["an edit in the middle", "a".repeat(50) + "b".repeat(50), "a".repeat(50) + "c" + "b".repeat(50), true],
    ["most of it new", "a".repeat(100), "b".repeat(100), false],
    ["from nothing", "", "new text", false],
  ])("%s is small: %s", (_, before, after, small) => {
    expect(smallChange(before, after)).toBe(small);
  });
});
