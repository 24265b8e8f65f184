// Render time in the real app: from the file's text arriving in the page to
// the rendered, post-processed document and its next frame, for three
// documents; beside markdown-it's bare render of the same text in Node.
// Prints figures only. Run under a display (bench/run.sh starts Xvfb).
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import MarkdownIt from "markdown-it";
import { sleep, withSorvel } from "./sorvel-driver.mjs";

function section(i) {
  return `## Section ${i}

Some *emphasis*, **strong text**, \`inline code\` and a [link](https://example.com/${i}).
A second line of the paragraph with more words to wrap around the column.

| Column A | Column B | Column C |
|----------|:--------:|---------:|
| ${i}     | b        | c        |
| x        | y        | z        |

\`\`\`ts
export function f${i}(value: number): number {
  return value * ${i};
}
\`\`\`

- item one
- [ ] task
- [x] done task

`;
}

function documentOf(chars) {
  let text = "# Benchmark document\n\n";
  for (let i = 0; text.length < chars; i++) text += section(i);
  return text.slice(0, chars);
}

const docs = [
  ["300-line README", documentOf(9_000)],
  ["300 KB document", documentOf(300_000)],
  ["1.4 M-character document", documentOf(1_400_000)],
];
const lines = (t) => t.split("\n").length;

const md = new MarkdownIt({ html: true, linkify: true });
for (const [name, text] of docs) {
  const base = mkdtempSync(join(tmpdir(), "sorvel-bench-render-"));
  const file = join(base, "doc.md");
  writeFileSync(file, text);
  const start = performance.now();
  md.render(text);
  const bare = performance.now() - start;

  try {
    await withSorvel([file], async (driver) => {
      let timing = null;
      for (let i = 0; i < 600 && !timing; i++) {
        timing = await driver.executeScript(`
          const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
          const arrived = at("sorvel:text-arrived"), rendered = at("sorvel:rendered"), painted = at("sorvel:painted");
          return painted === undefined ? null : { render: rendered - arrived, paint: painted - arrived };`);
        if (!timing) await sleep(50);
      }
      console.log(`${name} (${text.length} chars, ${lines(text)} lines): text → rendered DOM ${timing.render.toFixed(0)} ms, ` +
        `→ next frame ${timing.paint.toFixed(0)} ms; markdown-it alone in Node ${bare.toFixed(0)} ms`);
    });
  } finally {
    rmSync(base, { recursive: true, force: true });
  }
}
