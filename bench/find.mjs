// Find in the real app on the 1.4 M-character document of bench/render.mjs:
// the time from a change of the find bar's query (set as typing sets it, an
// input event through the bar) to the marks in place, and to the end of the
// next frame (style, layout and paint of the marked document included).
// Cases: a new query with more than 2000 hits, a change to another query
// with 2000 hits (the old marks are removed first), a query found only near
// the end (the whole text is walked), a step to the next hit, and closing
// the bar. Where the build records them ("sorvel:find-*" measures), the time
// is split into removing the old marks, finding the hits, wrapping them and
// scrolling the current one into view.
// With SORVEL_BEFORE_BIN naming an earlier build (or SORVEL_BINS naming
// several, "label=path,..."), the builds are measured in the same run,
// taking turns (BENCH_RUNS app starts each, BENCH_REPEAT rounds of the cases
// per start); medians are printed. The measures record walking and matching
// as one step ("search") and, where the current hit is scrolled to in the
// next frame, only the request ("reveal"): the frame figure holds the rest.
// Prints figures only.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { benchmarkDocument } from "./documents.mjs";
import { median, sleep, withSorvel } from "./sorvel-driver.mjs";

const text = benchmarkDocument(1_400_000);
const sections = (text.match(/^## Section /gm) ?? []).length;
const RUNS = Math.max(1, Number(process.env.BENCH_RUNS ?? 2) || 2);
const REPEAT = Math.max(1, Number(process.env.BENCH_REPEAT ?? 4) || 4);
// Builds to compare in one run: SORVEL_BINS ("label=path,..."), else
// SORVEL_BEFORE_BIN and this build, else this build alone.
const builds = process.env.SORVEL_BINS
  ? process.env.SORVEL_BINS.split(",").map((item) => [item.slice(0, item.indexOf("=")), resolve(item.slice(item.indexOf("=") + 1))])
  : process.env.SORVEL_BEFORE_BIN
    ? [
        ["before", resolve(process.env.SORVEL_BEFORE_BIN)],
        ["after", resolve(process.env.SORVEL_BIN ?? "build/sorvel")],
      ]
    : [["", resolve(process.env.SORVEL_BIN ?? "build/sorvel")]];

// Each case: what is done in the page, and when its result is in place.
// "item" and "task" each occur about once and twice per section (far more
// than 2000 times); the last section's heading only at the very end.
const rare = `Section ${sections - 1}`;
const cases = [
  ["new query, 2000+ hits", { query: "item", hits: 2000 }],
  ["changed query, 2000 → 2000", { query: "task", hits: 2000 }],
  ["step to the next hit", { step: true }],
  ["query found only at the end", { query: rare, hits: 1 }],
  ["close the bar", { close: true }],
];

/** Runs one case in the page; answers {marks, frame, measures} in ms. */
const runCase = `
  const [benchCase, done] = arguments;
  const hits = () => document.getElementsByClassName("sorvel-search-hit");
  const before = new Set(performance.getEntriesByType("measure"));
  const input = document.querySelector(".search-bar input");
  const ready = () => {
    if (benchCase.close) return !document.querySelector(".search-bar") && hits().length === 0;
    const current = document.querySelector(".sorvel-search-hit.current");
    if (benchCase.step) return current !== null && current !== window.__benchCurrent;
    return hits().length === benchCase.hits && current !== null && current.textContent.toLowerCase() === benchCase.query.toLowerCase();
  };
  window.__benchCurrent = document.querySelector(".sorvel-search-hit.current");
  const start = performance.now();
  if (benchCase.close) {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  } else if (benchCase.step) {
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  } else {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, benchCase.query);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }
  let marks = null;
  const afterFrame = () => {
    // A message posted from a frame callback is handled once that frame is drawn.
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const frame = performance.now() - start;
      const measures = {};
      for (const m of performance.getEntriesByType("measure")) {
        if (before.has(m) || !m.name.startsWith("sorvel:find-")) continue;
        const key = m.name.slice("sorvel:find-".length);
        measures[key] = (measures[key] ?? 0) + m.duration;
      }
      done({ marks, frame, measures });
    };
    requestAnimationFrame(() => channel.port2.postMessage(0));
  };
  let tries = 0;
  const poll = () => {
    if (ready()) {
      marks = performance.now() - start;
      afterFrame();
    } else if (++tries < 20) {
      queueMicrotask(poll);
    } else {
      setTimeout(poll, 1);
    }
  };
  poll();`;

const openBar = `
  const done = arguments[0];
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true }));
  const wait = () => (document.querySelector(".search-bar input") ? setTimeout(done, 100) : requestAnimationFrame(wait));
  wait();`;

const results = new Map(builds.map(([label]) => [label, new Map(cases.map(([name]) => [name, []]))]));
const base = mkdtempSync(join(tmpdir(), "sorvel-bench-find-"));
const file = join(base, "doc.md");
writeFileSync(file, text);
try {
  console.log(`find in the 1.4 M-character document (${text.length} chars, ${sections} sections)`);
  for (let run = 0; run < RUNS; run++) {
    for (const [label, binary] of builds) {
      await withSorvel(
        [file],
        async (driver) => {
          await driver.manage().setTimeouts({ script: 120_000 });
          await driver.wait(async () => driver.executeScript("return performance.getEntriesByName('sorvel:painted').length > 0"), 600_000);
          await sleep(1000);
          for (let round = 0; round < REPEAT; round++) {
            await driver.executeAsyncScript(openBar);
            for (const [name, benchCase] of cases) {
              const r = await driver.executeAsyncScript(runCase, benchCase);
              results.get(label).get(name).push(r);
              await sleep(300);
            }
          }
        },
        binary,
      );
    }
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}

const labelWidth = Math.max(...builds.map(([label]) => label.length)) + 1;
const ms = (values) => `${median(values).toFixed(0)} ms`;
for (const [name] of cases) {
  console.log(`  ${name}`);
  for (const [label, perCase] of results) {
    const runs = perCase.get(name);
    const keys = [...new Set(runs.flatMap((r) => Object.keys(r.measures)))];
    const split = keys.length ? `; ${keys.map((k) => `${k} ${median(runs.map((r) => r.measures[k] ?? 0)).toFixed(1)}`).join(", ")} ms` : "";
    console.log(
      `    ${label ? label.padEnd(labelWidth) : ""}→ marks in place ${ms(runs.map((r) => r.marks))}, → next frame drawn ${ms(runs.map((r) => r.frame))}` +
        ` (median of ${runs.length}: ${runs.map((r) => r.frame.toFixed(0)).join(", ")})${split}`,
    );
  }
}
