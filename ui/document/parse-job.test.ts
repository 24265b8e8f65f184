/**
 * The worker's answer, put together from its replies, is the document a
 * parse of the whole gives, whichever way the parse got there: from
 * scratch, through what the last parse of the file left, with the reading
 * place anywhere.
 */
import { describe, expect, it } from "vitest";

import { createParseMemo, parseDocument, pieceCount } from "./converter";
import { runParseJob } from "./parse-job";
import type { ParseReply, ReadingTarget } from "./parse-protocol";
import { newOwnMarks } from "./sanitize";
import { fractionLine } from "./scroll-model";
import { translate } from "./test-translate";

const marks = newOwnMarks();

function section(i: number, word: string): string {
  return (
    `## ${word} ${i % 9} with *emphasis* and [a link][ref${i % 4}]\n\n` +
    `Prose ${i} :rocket: with \`code\`, https://example.com/${i} and ${i % 97 === 0 ? "<kbd>raw</kbd> HTML" : "no HTML"}.\n\n` +
    `| a | b |\n|:--|--:|\n| ${i} | x |\n\n\`\`\`ts\nconst x${i} = ${i};\n\`\`\`\n\n- [ ] task ${i}\n- [x] done\n\n` +
    (i % 131 === 0 ? `<div>\n\nMarkdown inside raw HTML ${i}\n\n</div>\n\n` : "") +
    (i % 11 === 0 ? `> [!NOTE]\n> Alert ${i}.\n\n` : "")
  );
}

function document(count: number, word: string): string {
  const sections = Array.from({ length: count }, (_, i) => section(i, word)).join("");
  return `${sections}[ref0]: https://example.com/zero\n[ref1]: https://example.com/one\n[ref3]: <https://example.com/three>\n`;
}

/** The pieces of a worker's answer, in document order. */
async function answer(markdown: string, target: ReadingTarget, memo: ReturnType<typeof createParseMemo>): Promise<string[]> {
  const pieces: string[] = [];
  await runParseJob(
    { id: 1, markdown, texts: {}, marks, target },
    (reply: ParseReply) => {
      if (reply.kind === "failed") throw new Error(reply.error);
      if (reply.kind === "first" || reply.kind === "more") reply.pieces.forEach((html, k) => (pieces[reply.from + k] = html));
    },
    () => false,
    memo,
  );
  return pieces;
}

function whole(markdown: string): string[] {
  const parsed = parseDocument(markdown, ((key: string) => key) as typeof translate, marks);
  return parsed.renderPieces(0, pieceCount(parsed)).map((piece) => piece.html);
}

describe("the first pieces of a place known only by its fraction", () => {
  it("cover the line the fraction names, however unevenly the blocks hold the lines", async () => {
    // One-line paragraphs, then code blocks of fifty lines: a fraction of the
    // blocks and a fraction of the lines fall far apart.
    const short = Array.from({ length: 3000 }, (_, i) => `Paragraph ${i} of words.`).join("\n\n");
    const long = Array.from({ length: 60 }, (_, i) => `\`\`\`\n${Array.from({ length: 50 }, (_, k) => `line ${k} of block ${i}`).join("\n")}\n\`\`\``).join("\n\n");
    const markdown = `${short}\n\n${long}\n`;
    const target: ReadingTarget = { line: null, ratio: 0.75, atTop: false, atTail: false };
    let first: { from: number; pieces: string[] } | null = null;
    await runParseJob(
      { id: 1, markdown, texts: {}, marks, target },
      (reply) => {
        if (reply.kind === "first") first = reply;
      },
      () => false,
      createParseMemo(),
    );
    const lines = (html: string) => [...html.matchAll(new RegExp(`${marks.line}="(\\d+)"`, "g"))].map((m) => Number(m[1]));
    const sent = first!.pieces.flatMap(lines);
    const line = fractionLine(0.75, markdown);
    expect(Math.min(...sent)).toBeLessThanOrEqual(line);
    expect(Math.max(...sent)).toBeGreaterThan(line);
  });
});

describe("the worker's answer", () => {
  const first = document(500, "Section");
  const middle: ReadingTarget = { line: Math.floor(first.split("\n").length / 2), ratio: 0.5, atTop: false, atTail: false };
  const top: ReadingTarget = { line: null, ratio: 0, atTop: true, atTail: false };
  const tail: ReadingTarget = { line: null, ratio: 1, atTop: false, atTail: true };

  it.each([
    ["opened in its middle", [[first, middle]]],
    ["rewritten throughout, read in its middle", [[first, middle], [document(500, "Chapter"), middle]]],
    ["rewritten throughout, read at its end, then at its top", [[first, tail], [document(500, "Chapter"), tail], [first, top]]],
    ["a reference changed, which every part uses", [[first, middle], [first.replace("example.com/zero", "example.com/nil"), middle]]],
    ["a section inserted above the reading place", [[first, middle], [first.replace("## Section 4 ", `${section(5000, "Inserted")}## Section 4 `), middle]]],
  ] as [string, [string, ReadingTarget][]][])("is the whole document: %s", async (_name, steps) => {
    const memo = createParseMemo();
    for (const [markdown, target] of steps) {
      expect(await answer(markdown, target, memo)).toEqual(whole(markdown));
      expect(memo.lastParse.chunks).toBeGreaterThan(5);
    }
  });
});
