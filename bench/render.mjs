// Render time in the real app: from the file's text arriving in the page to
// the rendered, post-processed document and its next frame, for a README,
// a 300 KB and a 1.4 M-character document without math and a 300-line
// document full of inline math; beside markdown-it's bare render of the same
// text in Node. With SORVEL_BEFORE_BIN naming an earlier build, every
// document is measured on both builds in the same run ("before" / "after"),
// BENCH_RUNS times each, taking turns.
// Prints figures only. Run under a display (bench/run.sh starts Xvfb).
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import MarkdownIt from "markdown-it";
import { median, sleep, withSorvel } from "./sorvel-driver.mjs";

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

/** 300 lines of prose, each with three inline formulas. */
function mathDocument() {
  const lines = ["# Inline math", ""];
  for (let i = 0; lines.length < 300; i++) {
    lines.push(
      `Line ${i}: $x_{${i}} = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}$, then $\\sum_{k=1}^{${i + 1}} k^2$ and $\\alpha_${i % 10} + \\beta^{${i}}$ in prose.`,
    );
  }
  return lines.join("\n") + "\n";
}

const docs = [
  ["300-line README", documentOf(9_000)],
  ["300 KB document", documentOf(300_000)],
  ["1.4 M-character document", documentOf(1_400_000)],
  ["300-line document full of inline math", mathDocument()],
];
const lines = (t) => t.split("\n").length;
/** BENCH_ONLY limits the run to the documents whose name contains it. */
const only = process.env.BENCH_ONLY ?? "";
/** Runs per build and document (BENCH_RUNS); the median is printed. */
const RUNS = Math.max(1, Number(process.env.BENCH_RUNS ?? 1) || 1);

const builds = process.env.SORVEL_BEFORE_BIN
  ? [
      ["before", resolve(process.env.SORVEL_BEFORE_BIN)],
      ["after", resolve(process.env.SORVEL_BIN ?? "build/sorvel")],
    ]
  : [["", resolve(process.env.SORVEL_BIN ?? "build/sorvel")]];

async function timings(driver, count) {
  for (let i = 0; i < 600; i++) {
    const timing = await driver.executeScript(`
      const all = (name) => performance.getEntriesByName(name);
      const n = ${count} - 1;
      // A reload has no arrival mark; the render pass's own start stands in (newer builds only).
      const arrived = n === 0 ? all("sorvel:text-arrived")[0]?.startTime : all("sorvel:render-start")[n]?.startTime;
      const rendered = all("sorvel:rendered")[n]?.startTime;
      const painted = all("sorvel:painted")[n]?.startTime, math = all("sorvel:math-typeset")[0]?.startTime;
      const pending = document.querySelectorAll(".sorvel-math:not(.sorvel-math-done)").length;
      if (painted === undefined || (pending > 0 && math === undefined)) return null;
      if (arrived === undefined) return { render: null, paint: null, math: null };
      return { render: rendered - arrived, paint: painted - arrived, math: math === undefined || n > 0 ? null : math - arrived };`);
    if (timing) return timing;
    await sleep(50);
  }
  throw new Error("the document was not rendered");
}

const md = new MarkdownIt({ html: true, linkify: true });
for (const [name, text] of docs) {
  if (!name.includes(only)) continue;
  const start = performance.now();
  md.render(text);
  const bare = performance.now() - start;
  console.log(`${name} (${text.length} chars, ${lines(text)} lines); markdown-it alone in Node ${bare.toFixed(0)} ms`);
  // Builds take turns, run after run, so that a busy machine weighs on both alike.
  const results = new Map(builds.map(([label]) => [label, []]));
  for (let run = 0; run < RUNS; run++) {
    for (const [label, binary] of builds) {
      const base = mkdtempSync(join(tmpdir(), "sorvel-bench-render-"));
      const file = join(base, "doc.md");
      writeFileSync(file, text);
      try {
        await withSorvel(
          [file],
          async (driver) => {
            const first = await timings(driver, 1);
            // A reload of the same file: the typesetter, if any, is loaded by now.
            await sleep(300);
            writeFileSync(file, text + "\nOne more line.\n");
            const again = await timings(driver, 2);
            results.get(label).push({ ...first, reload: again.render, reloadPaint: again.paint });
          },
          binary,
        );
      } finally {
        rmSync(base, { recursive: true, force: true });
      }
    }
  }
  const ms = (values) => {
    const known = values.filter((v) => v !== null);
    return known.length ? `${median(known).toFixed(0)} ms` : "n/a";
  };
  for (const [label, runs] of results) {
    const pick = (key) => runs.map((r) => r[key]);
    const math = pick("math").some((v) => v !== null) ? `, math typeset ${ms(pick("math"))}` : "";
    console.log(
      `  ${label ? label.padEnd(7) : ""}text → rendered DOM ${ms(pick("render"))}, → next frame ${ms(pick("paint"))}${math}; ` +
        `reload: render pass ${ms(pick("reload"))}, → next frame ${ms(pick("reloadPaint"))}` +
        (RUNS > 1 ? ` (median of ${RUNS}; render ${pick("render").map((v) => v.toFixed(0)).join(", ")})` : ""),
    );
  }
}
