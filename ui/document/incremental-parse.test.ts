import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

import { createParseMemo, parseDocument, pieceCount } from "./converter";
import css from "highlight.js/lib/languages/css";

import { hljs } from "./highlight-languages";
import { chunkStarts } from "./incremental-parse";
import type { Token } from "markdown-it";
import { type OwnMarks, newOwnMarks } from "./sanitize";
import { translate } from "./test-translate";
import type { Translate } from "./translate";

const fixtures = join(dirname(fileURLToPath(import.meta.url)), "test-fixtures", "gfm-examples");
/** The GFM reference text itself: Markdown full of fences, raw HTML and lists, a hard case for cutting. */
const reference = readFileSync(join(fixtures, "core.txt"), "utf8") + readFileSync(join(fixtures, "extensions.txt"), "utf8");

/** Every example of the reference text, one after another, parted by a paragraph. */
function examples(): string {
  const fence = "`".repeat(32);
  const found: string[] = [];
  let lines: string[] | null = null;
  for (const line of reference.split("\\n").join("\n").split("\n")) {
    if (line.startsWith(`${fence} example`)) lines = [];
    else if (lines && line === ".") {
      found.push(lines.map((l) => l.replaceAll("→", "\t")).join("\n"));
      lines = null;
    } else if (lines) lines.push(line);
  }
  return found.map((markdown, i) => `${markdown}\n\nExample ${i} ends here.\n\n`).join("");
}

const fixedMarks = newOwnMarks();

/** Footnotes are numbered across the whole document, which is then parsed whole. */
const withoutFootnotes = (text: string) => text.replaceAll("[^", "[").replaceAll("^[", "[");
/** Footnote references left in, but nothing that defines one: they stay text. */
const withoutFootnoteDefinitions = (text: string) => text.replace(/(\[\^[^\] \r\n]+\]):/g, "$1 :");

function render(text: string, memo?: ReturnType<typeof createParseMemo>, marks: OwnMarks = fixedMarks, words: Translate = translate, deferInline = false) {
  const parsed = parseDocument(text, words, marks, memo, deferInline);
  const count = pieceCount(parsed);
  // With the inline rules put off, pieces are rendered as the worker sends
  // them: from the reading place (the middle here) down, then those above.
  const middle = deferInline ? Math.floor(count / 2) : 0;
  const below = parsed.renderPieces(middle, count).map((piece) => piece.html);
  const above = parsed.renderPieces(0, middle).map((piece) => piece.html);
  return { html: [...above, ...below], lines: parsed.pieceLines };
}

describe.each([
  ["", false],
  [", inline rules put off and rendered from the middle", true],
])("parsing in chunks%s", (_way, deferInline) => {
  it.each([
    ["the GFM reference text", withoutFootnotes(reference)],
    ["its examples one after another", withoutFootnotes(examples())],
    ["its examples without raw HTML", withoutFootnotes(examples()).replaceAll("<", "(")],
    ["its examples with footnote references but no definitions", withoutFootnoteDefinitions(examples())],
    [
      "regular expressions in code and prose",
      Array.from({ length: 200 }, (_, i) => `Match \`/[^a-z]+/\` or [^${i}], ^[inline] and [^x] [y].\n\n\`\`\`js\nconst re${i} = /[^\\s]+/;\n\`\`\`\n\n`).join(""),
    ],
    [
      "inline raw HTML left open over blocks",
      Array.from({ length: 200 }, (_, i) => `Para ${i} <span>open\n\nclosed</span> after.\n\n- [ ] task <br> ${i}\n\n`).join(""),
    ],
  ])("gives what a parse of the whole gives: %s", (_name, text) => {
    const memo = createParseMemo({ chunkChars: 1, spread: 1, minChars: 0 });
    expect(render(text, memo, fixedMarks, translate, deferInline)).toEqual(render(text));
    expect(memo.lastParse.chunks).toBeGreaterThan(50);
  });

  it.each([
    ["with raw HTML", "<div>\n\n*raw HTML around Markdown*\n\n</div>\n\nA <span>span left open\n\nand closed</span> a block later.\n\n"],
    ["without raw HTML", ""],
  ])("after each kind of edit, with the chunks of the text before remembered, still gives what a parse of the whole gives: %s", (_name, raw) => {
    const sections = Array.from(
      { length: 60 },
      (_, i) =>
        `## Chapter ${i % 7}\n\nProse with [a link][ref${i % 5}], *emphasis* and \`code\`.\nSecond line.\n\n` +
        `| a | b |\n|:--|--:|\n| ${i} | x |\n\n\`\`\`ts\nconst x${i} = ${i};\n\`\`\`\n\n- [ ] task ${i}\n- [x] done\n\n` +
        `> [!NOTE]\n> Alert ${i}, $x^${i}$.\n\n${raw}`,
    );
    const more = withoutFootnotes(examples());
    const start = `${sections.join("")}[ref1]: https://example.com/one\n\n${raw ? more : more.replaceAll("<", "(")}`;
    const edits: [string, (text: string) => string][] = [
      ["a line appended", (t) => `${t}\nA line a tool appended.\n`],
      ["lines inserted near the top", (t) => t.replace("Second line.", "Second line.\n\nNew paragraph.\n\n## Chapter 3\n")],
      ["a section deleted", (t) => t.replace(sections[10]!, "")],
      ["a reference defined at the end, used above", (t) => `${t}\n[ref2]: https://example.com/two\n`],
      ["a reference changed", (t) => t.replace("https://example.com/one", "https://example.com/uno")],
      ["a fence left open in the middle", (t) => t.replace("const x20 = 20;\n```", "const x20 = 20;\n")],
      ["the fence closed again", (t) => t.replace("const x20 = 20;\n", "const x20 = 20;\n```")],
      // Unclosed, it swallows the rest of the text, and the text is parsed whole.
      ["a comment opened across blank lines", (t) => t.replace("## Chapter 2\n", "<!--\n\n## Chapter 2\n")],
      ["the comment closed further down", (t) => t.replace("## Chapter 4\n", "-->\n\n## Chapter 4\n")],
      ["an item that joins a list below", (t) => t.replace("- [x] done\n\n## Chapter 5", "- [x] done\n\n- joined\n\n## Chapter 5")],
      ["blank lines added everywhere", (t) => t.replaceAll("\n\n", "\n\n\n")],
      ["line ends of another system", (t) => t.replaceAll("\n", "\r\n")],
      ["everything replaced", () => sections.slice(0, 20).reverse().join("")],
      // The last chunk, which nothing followed, now has text after it.
      ["a comment left open at the end", (t) => `${t}\n<!-- a note that goes on for longer than chunks are apart at least\n\n`],
      ["text appended after it", (t) => `${t}Appended, inside the comment.\n\nAnd more.\n`],
      // Numbered across the document: the text is parsed whole while a definition is there.
      ["a footnote defined for a reference above", (t) => `${t.replace("Chapter 3\n", "Chapter 3[^n]\n")}\n[^n]: The note.\n`],
      ["the definition taken out again", (t) => t.replace("[^n]: The note.", "[^n] is not a note.")],
    ];
    const memo = createParseMemo({ chunkChars: 200, spread: 1, minChars: 0 });
    let text = start;
    render(text, memo, fixedMarks, translate, deferInline);
    for (const [name, edit] of edits) {
      text = edit(text);
      expect(render(text, memo, fixedMarks, translate, deferInline), name).toEqual(render(text));
      const whole = name.startsWith("a comment") || name.startsWith("text appended") || name.startsWith("a footnote");
      if (!whole) expect(memo.lastParse.chunks, name).toBeGreaterThan(10);
      else if (name.startsWith("a footnote")) expect(memo.lastParse.chunks, name).toBe(0);
    }
  });

  it("renders each of two parses with its own references when another parse remade their shared chunks in between", () => {
    const shared = Array.from({ length: 12 }, (_, i) => `See [the site][r], part ${i}.\n\n`).join("");
    const x = `${shared}[r]: https://x.example\n`;
    const y = `${shared}[r]: https://y.example\n`;
    const memo = createParseMemo({ chunkChars: 1, spread: 1, minChars: 0 });
    const all = (parsed: ReturnType<typeof parseDocument>) => parsed.renderPieces(0, pieceCount(parsed)).map((piece) => piece.html);
    const parsedX = parseDocument(x, translate, fixedMarks, memo, deferInline);
    const parsedY = parseDocument(y, translate, fixedMarks, memo, deferInline);
    expect(all(parsedX)).toEqual(render(x).html);
    expect(all(parsedY)).toEqual(render(y).html);
    // Rendered after a third parse of the first text, whose chunks are the same.
    const parsedX2 = parseDocument(x, translate, fixedMarks, memo, deferInline);
    expect(all(parsedY)).toEqual(render(y).html);
    expect(all(parsedX2)).toEqual(render(x).html);
  });
});

describe("parsing in chunks with the inline rules put off", () => {
  const env = () => ({ marks: fixedMarks, translate });
  const waiting = (tokens: Token[]) => tokens.filter((token) => token.type === "inline" && token.content !== "" && token.children?.length === 0).length;

  it("runs them only over the chunks whose tokens are wanted, and gives each heading the id a parse of the whole gives", () => {
    // The same headings, spelled differently (emphasis, code, a shortcode, a
    // link by reference), come again in every chunk: ids count those above.
    const text =
      Array.from(
        { length: 30 },
        (_, i) => `## *Same* \`title\` :smile: [site][r]\n\nText ${i} with [site][r] and https://example.com/${i}.\n\n## Same title\n\n- [ ] task ${i}\n\n`,
      ).join("") + "[r]: https://example.com\n";
    // Chunks of several blocks, each with a text of its own: chunks of the same text share their tokens.
    const memo = createParseMemo({ chunkChars: 400, spread: 1, minChars: 0 });
    const parsed = memo.parse(text, env(), true)!;
    const whole = waiting(parsed.tokens);
    expect(whole).toBeGreaterThan(80);
    const middle = parsed.spans[Math.floor(parsed.spans.length / 2)]!;
    parsed.ready(middle.start, middle.end);
    expect(waiting(parsed.tokens)).toBeGreaterThan(whole - 10);
    expect(waiting(parsed.tokens.slice(middle.start, middle.end))).toBe(0);
    expect(render(text, memo, fixedMarks, translate, true)).toEqual(render(text));
  });

  it("keeps what a parse put off for the next one, rendered or not", () => {
    const text = Array.from({ length: 200 }, (_, i) => `## Part ${i % 9}\n\nParagraph ${i} with *emphasis*.\n\n`).join("");
    const memo = createParseMemo({ chunkChars: 100, spread: 1, minChars: 0 });
    // A job cancelled after its first pieces: most chunks never had their inline rules.
    const first = parseDocument(text, translate, fixedMarks, memo, true);
    const count = pieceCount(first);
    first.renderPieces(Math.floor(count / 2), Math.floor(count / 2) + 3);
    const chunks = memo.lastParse.chunks;
    expect(chunks).toBeGreaterThan(30);
    const edited = text.replace("Paragraph 150 ", "Paragraph one-fifty ");
    // Parsed anew: only the chunk an edit changed, and that of the text
    // before it once two parses have passed without it.
    for (const [again, deferInline, parsed] of [
      [text, true, 0],
      [edited, true, 1],
      [edited, false, 0],
      [text, false, 1],
    ] as const) {
      expect(render(again, memo, fixedMarks, translate, deferInline)).toEqual(render(again));
      expect(memo.lastParse.parsed).toBe(parsed);
    }
  });

  it("runs them at once over a chunk that may hold raw HTML, whose pieces they may join", () => {
    const text = Array.from({ length: 30 }, (_, i) => `Part ${i}, ${i % 3 === 0 ? "<b>bold" : "plain"} text.\n\nMore${i % 3 === 0 ? "</b>" : ""}.\n\n`).join("");
    const memo = createParseMemo({ chunkChars: 40, spread: 1, minChars: 0 });
    const parsed = memo.parse(text, env(), true)!;
    for (const span of parsed.spans) {
      const raw = parsed.tokens.slice(span.start, span.end).some((token) => token.content.includes("<"));
      expect(waiting(parsed.tokens.slice(span.start, span.end)) === 0).toBe(raw);
    }
    expect(render(text, memo, fixedMarks, translate, true)).toEqual(render(text));
  });
});

describe("parsing in chunks", () => {
  it("keeps nothing that the render's marks, catalogue texts or grammars would change", () => {
    const text = Array.from({ length: 40 }, (_, i) => `## Part\n\n> [!TIP]\n> Tip ${i}.\n\n\`\`\`html\n<style>p { color: red }</style>\n\`\`\`\n\n`).join("");
    const memo = createParseMemo({ chunkChars: 100, spread: 1, minChars: 0 });
    // HTML highlights its style elements with the grammar of CSS, once there is one.
    hljs.unregisterLanguage("css");
    const before = render(text, memo);
    expect(before.html.join("")).not.toContain("hljs-attribute");
    const otherMarks = newOwnMarks();
    expect(render(text, memo, otherMarks)).toEqual(render(text, undefined, otherMarks));
    const otherWords: Translate = (key, params) => `«${translate(key, params)}»`;
    expect(render(text, memo, fixedMarks, otherWords)).toEqual(render(text, undefined, fixedMarks, otherWords));
    hljs.registerLanguage("css", css);
    const after = render(text, memo);
    expect(after).toEqual(render(text));
    expect(after.html.join("")).toContain("hljs-attribute");
  });

  it("parses again only the chunks an edit touched", () => {
    const text = Array.from({ length: 100 }, (_, i) => `## Heading\n\nParagraph ${i}.\n\n`).join("");
    const memo = createParseMemo({ chunkChars: 100, spread: 1, minChars: 0 });
    render(text, memo);
    const chunks = memo.lastParse.chunks;
    expect(render(text.replace("Paragraph 50.", "Paragraph fifty."), memo)).toEqual(render(text.replace("Paragraph 50.", "Paragraph fifty.")));
    expect(memo.lastParse).toEqual({ chunks, parsed: 1 });
    // Only the last two parses are remembered: a third text leaves nothing of the first.
    render("# Another document\n\n".repeat(50), memo);
    render("# A third\n\n".repeat(50), memo);
    render(text, memo);
    expect(memo.lastParse.parsed).toBe(chunks);
  });

  it("keeps each named document's last parse apart, and its parse before only while the last took some of it", () => {
    const memo = createParseMemo({ chunkChars: 100, spread: 1, minChars: 0 });
    const parse = (text: string, document: string) => {
      const parsed = parseDocument(text, translate, fixedMarks, memo, false, document);
      expect(parsed.renderPieces(0, pieceCount(parsed))).toEqual(parseDocument(text, translate, fixedMarks).renderPieces(0, pieceCount(parsed)));
      return memo.lastParse;
    };
    const doc = (word: string) => Array.from({ length: 60 }, (_, i) => `## ${word} ${i}\n\nParagraph ${i} of ${word}.\n\n`).join("");
    const a = doc("alpha");
    const b = doc("beta");
    const { chunks } = parse(a, "/a.md");
    expect(chunks).toBeGreaterThan(10);
    parse(b, "/b.md");
    // The other pane's document is rewritten throughout, again and again:
    // its old chunks go each time, and this one's stay.
    for (const word of ["gamma", "delta", "epsilon"]) {
      expect(parse(doc(word), "/a.md").parsed).toBe(chunks);
      expect(memo.size).toBe(2 * chunks);
    }
    expect(parse(b, "/b.md")).toEqual({ chunks, parsed: 0 });
    // A tool wrote the file in part before writing it whole: the part took
    // chunks of the text before, which stays for the whole.
    parse(b.slice(0, b.length / 2), "/b.md");
    expect(parse(b, "/b.md").parsed).toBeLessThanOrEqual(1);
    // A third document: the one parsed longest ago goes.
    parse(doc("zeta"), "/c.md");
    expect(parse(doc("epsilon"), "/a.md").parsed).toBe(chunks);
  });

  it("cuts a big document where the text says, so that an edit leaves the chunks before and after it as they were", () => {
    const section = (i: number) =>
      `## Section ${i}\n\nSome *emphasis* and a [link](https://example.com/${i}).\nA second line.\n\n| A | B |\n|---|:-:|\n| ${i} | b |\n\n` +
      `\`\`\`ts\nexport const f${i} = ${i};\n\`\`\`\n\n- item\n- [ ] task\n\n`;
    const text = Array.from({ length: 1200 }, (_, i) => section(i)).join("");
    const memo = createParseMemo();
    render(text, memo);
    const chunks = memo.lastParse.chunks;
    expect(chunks).toBeGreaterThan(20);
    const middle = text.indexOf("## Section 600");
    const edits = [
      text.slice(0, middle) + "A paragraph a tool inserted.\n\n" + text.slice(middle),
      text.slice(0, middle) + section(5000) + section(5001) + section(5002) + text.slice(middle),
      text.replace("## Section 600\n", "## Section 600, renamed\n"),
      `${text}\nOne more line.\n`,
    ];
    for (const edited of edits) {
      expect(render(edited, memo)).toEqual(render(edited));
      // The chunk with the edit, and the cuts next to it that the edit may add or move.
      expect(memo.lastParse.parsed).toBeLessThanOrEqual(3);
      expect(Math.abs(memo.lastParse.chunks - chunks)).toBeLessThanOrEqual(2);
    }
  });

  it("cuts only where a block starts afresh", () => {
    const text = "a\n\nb\n\n- c\n\nd\n\n  e\n\n```\nf\n\ng\n```\n\n\th\n\ni";
    const lines = chunkStarts(text, { chunkChars: 1, spread: 1 }).map((at) => text.slice(at).split("\n")[0]);
    expect(lines).toEqual(["a", "b", "d", "i"]);
  });
});
