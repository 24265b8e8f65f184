// What the page's style sheets cost the engine: how long WebKit takes to
// compute the style of, and lay out, many copies of each construct of the
// benchmark document, and of the whole 1.4 M-character document's blocks.
//
// The constructs are taken from the real app: one section of the benchmark
// document is opened and rendered, and each of its top-level blocks (with
// its copy button, checkboxes, line marks) is copied many times into the
// document's body. Style is forced first, then layout, then a frame is
// waited for (paint). To compare builds in one run, name them in SORVEL_BINS
// ("label=path,..."); their runs alternate. BENCH_RUNS sets the rounds (3),
// BENCH_COPIES the copies of each block (3000).
//
//   ./scripts/with-xvfb.sh node bench/layout.mjs
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { benchmarkDocument } from "./documents.mjs";
import { median, sleep, sorvelBinary, withSorvel } from "./sorvel-driver.mjs";

const rounds = Number(process.env.BENCH_RUNS ?? 3);
const copies = Number(process.env.BENCH_COPIES ?? 3000);
const base = mkdtempSync(join(tmpdir(), "sorvel-bench-layout-"));
const file = join(base, "section.md");
// The first section of the benchmark document, heading included.
const text = benchmarkDocument(1_400_000);
const sectionText = text.slice(text.indexOf("## Section 0"), text.indexOf("## Section 1\n"));
const sections = text.split("## Section ").length - 1;
writeFileSync(file, sectionText);

// Runs in the page: copies `html` `count` times into the document's body and
// times style, layout and the next frame; then empties the body again.
const measure = `
  const [html, count] = arguments;
  const body = document.querySelector(".markdown-body");
  const t = document.createElement("template");
  t.innerHTML = html.repeat(count);
  const frag = document.importNode(t.content, true);
  const before = [...body.childNodes];
  body.replaceChildren();
  void body.offsetHeight;
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const t0 = performance.now();
  body.append(frag);
  getComputedStyle(body.lastElementChild).color;
  const t1 = performance.now();
  void body.offsetHeight;
  const t2 = performance.now();
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const t3 = performance.now();
  body.replaceChildren(...before);
  void body.offsetHeight;
  return [t1 - t0, t2 - t1, t3 - t2];`;

async function once(binary) {
  return withSorvel([file], async (driver) => {
    await driver.wait(async () => driver.executeScript("return performance.getEntriesByName('sorvel:painted').length > 0"), 60_000);
    await sleep(1000);
    const blocks = await driver.executeScript(`
      return [...document.querySelector(".markdown-body").children].map((e) => [e.tagName.toLowerCase(), e.outerHTML]);`);
    const kinds = {
      heading: blocks.find(([tag]) => tag === "h2")[1],
      paragraph: blocks.find(([tag]) => tag === "p")[1],
      table: blocks.find(([tag]) => tag === "table")[1],
      code: blocks.find(([tag]) => tag === "pre")[1],
      "task list": blocks.find(([tag]) => tag === "ul")[1],
    };
    const out = {};
    for (const [name, html] of Object.entries(kinds)) out[name] = await driver.executeScript(measure, html, copies);
    // The whole benchmark document: every section, as many as it holds.
    out[`whole document (${sections} sections)`] = await driver.executeScript(measure, blocks.map(([, h]) => h).join(""), sections);
    return out;
  }, binary);
}

const builds = (process.env.SORVEL_BINS ?? `this build=${sorvelBinary()}`).split(",").map((item) => {
  const at = item.indexOf("=");
  return { label: item.slice(0, at), binary: item.slice(at + 1), results: {} };
});
const f = (v) => v.toFixed(0).padStart(5);
try {
  for (let i = 0; i < rounds; i++) {
    for (const build of builds) {
      const r = await once(build.binary);
      for (const [name, v] of Object.entries(r)) {
        (build.results[name] ??= []).push(v);
        console.log(`${build.label}, run ${i + 1}: ${name.padEnd(32)} style ${f(v[0])} ms, layout ${f(v[1])} ms, next frame ${f(v[2])} ms`);
      }
    }
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}
console.log(`\nMedians of ${rounds} runs; ${copies} copies of each block:`);
for (const build of builds) {
  for (const [name, runs] of Object.entries(build.results)) {
    const m = (k) => median(runs.map((v) => v[k]));
    console.log(`${build.label.padEnd(10)} ${name.padEnd(32)} style ${f(m(0))} ms, layout ${f(m(1))} ms, next frame ${f(m(2))} ms, total ${f(m(0) + m(1) + m(2))} ms`);
  }
}
