// Find in the real app on the 1.4 M-character document of bench/render.mjs.
// From a change of the find bar's query (set as typing sets it, an input
// event through the bar) it prints two times, each to the end of the next
// frame drawn (style, layout and paint included): "first screen of marks
// painted", once the counter and the current hit are right, with how many
// hits then shown on screen still had no mark and how many marks on screen
// were left from the query before (checked in the page, so the label is not
// taken on trust); and "all marks in place", once every hit of the search is
// marked and no other mark is left (a build that marks in one go has both at
// once).
// Cases: a new query with more than 2000 hits (the first one of each app
// start, 100 ms after the bar first opened, is printed apart: the document's
// text has not been read for find yet; later rounds find it read), a change to another query
// with 2000 hits (the old marks are removed first), a step to the next hit,
// a new query followed at once by Shift+Enter to the last hit (far down, not
// yet marked by a build that marks in slices), a query found only near the
// end (the whole text is walked), and closing the bar. Where the build
// records them ("sorvel:find-*" measures), the time is split into removing
// the old marks, finding the hits, wrapping them, scrolling the current one
// into view and the later slices.
// With SORVEL_BEFORE_BIN naming an earlier build (or SORVEL_BINS naming
// several, "label=path,..."), the builds are measured in the same run,
// taking turns (BENCH_RUNS app starts each, BENCH_REPEAT rounds of the cases
// per start); medians are printed. Prints figures only.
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
const FIRST = "new query, 2000+ hits, 100 ms after the bar first opened";
const cases = [
  ["new query, 2000+ hits", { query: "item", hits: 2000 }],
  ["changed query, 2000 → 2000", { query: "task", hits: 2000 }],
  ["step to the next hit", { step: 1 }],
  ["new query, then Shift+Enter at once to the last hit", { query: "item", hits: 2000, step: -1 }],
  ["query found only at the end", { query: rare, hits: 1 }],
  ["close the bar", { close: true }],
];

/**
 * Runs one case in the page; answers, in ms from the input: {first, firstFrame,
 * all, allFrame, unmarked, measures}. "first" is when the counter and the
 * current hit are right (the reader's screen), "all" when every hit of the
 * search is marked; each "...Frame" is the end of the next frame drawn after
 * it. "unmarked" counts the hits shown on the screen at the first frame that
 * had no mark yet, so that "first screen of marks" is checked, not assumed.
 */
const runCase = `
  const [benchCase, done] = arguments;
  const hits = () => document.getElementsByClassName("sorvel-search-hit");
  const before = new Set(performance.getEntriesByType("measure"));
  const input = document.querySelector(".search-bar input");
  const counter = () => document.querySelector(".search-count")?.textContent ?? "";
  const current = () => document.querySelector(".sorvel-search-hit.current");
  const rightHit = () => {
    const hit = current();
    return hit !== null && hit.textContent.toLowerCase() === benchCase.query.toLowerCase();
  };
  const firstReady = () => {
    if (benchCase.close) return !document.querySelector(".search-bar") && hits().length === 0;
    if (benchCase.query && benchCase.step) return rightHit() && counter().startsWith(benchCase.hits + "/");
    if (benchCase.step) return current() !== null && current() !== window.__benchCurrent;
    return rightHit() && counter().startsWith("1/") && counter().includes("/" + benchCase.hits);
  };
  // Every mark is one of this query's: a build that takes an earlier
  // query's marks out in slices has them in the count until then.
  const allReady = () =>
    benchCase.hits === undefined ||
    (hits().length === benchCase.hits && Array.prototype.every.call(hits(), (h) => h.textContent.toLowerCase() === benchCase.query.toLowerCase()));
  /**
   * Hits on screen whose text is not in a mark, and marks on screen that are
   * not of this query (left from an earlier one): only the blocks the
   * scroller shows are read.
   */
  const unmarkedOnScreen = () => {
    if (!benchCase.query) return { unmarked: 0, wrong: 0 };
    const body = document.querySelector(".markdown-body");
    const box = document.querySelector(".markdown-scroller").getBoundingClientRect();
    const blocks = body.children;
    let low = 0, high = blocks.length;
    while (low < high) { const mid = (low + high) >> 1; if (blocks[mid].getBoundingClientRect().bottom < box.top) low = mid + 1; else high = mid; }
    const needle = benchCase.query.toLowerCase();
    const range = document.createRange();
    let count = 0;
    let wrong = 0;
    for (let i = low; i < blocks.length && blocks[i].getBoundingClientRect().top <= box.bottom; i++) {
      for (const mark of blocks[i].querySelectorAll("mark.sorvel-search-hit")) {
        const r = mark.getBoundingClientRect();
        if ((r.width > 0 || r.height > 0) && r.bottom > box.top && r.top < box.bottom && mark.textContent.toLowerCase() !== needle) wrong++;
      }
      const walker = document.createTreeWalker(blocks[i], NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.parentElement.closest("mark.sorvel-search-hit, svg, math")) continue;
        const lower = node.data.toLowerCase();
        for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + needle.length)) {
          range.setStart(node, at);
          range.setEnd(node, at + needle.length);
          const r = range.getBoundingClientRect();
          if ((r.width > 0 || r.height > 0) && r.bottom > box.top && r.top < box.bottom) count++;
        }
      }
    }
    return { unmarked: count, wrong };
  };
  window.__benchCurrent = current();
  const result = { first: null, firstFrame: null, all: null, allFrame: null, unmarked: 0, wrong: 0 };
  const start = performance.now();
  if (benchCase.close) {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  } else {
    if (benchCase.query) {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, benchCase.query);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    }
    if (benchCase.step) {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", shiftKey: benchCase.step < 0, bubbles: true }));
    }
  }
  /** Calls back once the next frame is drawn: a message posted from a frame callback is handled then. */
  const afterFrame = (then) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => then(performance.now() - start);
    requestAnimationFrame(() => channel.port2.postMessage(0));
  };
  const finish = () => {
    result.measures = {};
    for (const m of performance.getEntriesByType("measure")) {
      if (before.has(m) || !m.name.startsWith("sorvel:find-")) continue;
      const key = m.name.slice("sorvel:find-".length);
      result.measures[key] = (result.measures[key] ?? 0) + m.duration;
    }
    done(result);
  };
  const waitAll = () => {
    if (!allReady()) return void setTimeout(waitAll, 1);
    result.all = performance.now() - start;
    afterFrame((t) => { result.allFrame = t; finish(); });
  };
  let tries = 0;
  const poll = () => {
    if (firstReady()) {
      result.first = performance.now() - start;
      afterFrame((t) => {
        result.firstFrame = t;
        Object.assign(result, unmarkedOnScreen());
        if (allReady()) {
          result.all = result.first;
          result.allFrame = t;
          finish();
        } else waitAll();
      });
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

const results = new Map(builds.map(([label]) => [label, new Map([FIRST, ...cases.map(([name]) => name)].map((name) => [name, []]))]));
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
              results.get(label).get(round === 0 && name === cases[0][0] ? FIRST : name).push(r);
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
for (const name of [FIRST, ...cases.map(([n]) => n)]) {
  console.log(`  ${name}`);
  for (const [label, perCase] of results) {
    const runs = perCase.get(name);
    const keys = [...new Set(runs.flatMap((r) => Object.keys(r.measures)))];
    const split = keys.length ? `; ${keys.map((k) => `${k} ${median(runs.map((r) => r.measures[k] ?? 0)).toFixed(1)}`).join(", ")} ms` : "";
    const unmarked = Math.max(...runs.map((r) => r.unmarked));
    const wrong = Math.max(...runs.map((r) => r.wrong ?? 0));
    console.log(
      `    ${label ? label.padEnd(labelWidth) : ""}→ first screen of marks painted ${ms(runs.map((r) => r.firstFrame))}` +
        ` (in place ${ms(runs.map((r) => r.first))}; hits on screen unmarked then: ${unmarked === 0 ? "none" : `up to ${unmarked}`},` +
        ` marks of an earlier query on screen then: ${wrong === 0 ? "none" : `up to ${wrong}`}),` +
        ` → all marks in place ${ms(runs.map((r) => r.all))}, painted ${ms(runs.map((r) => r.allFrame))}` +
        ` (median of ${runs.length}; first screen: ${runs.map((r) => r.firstFrame.toFixed(0)).join(", ")}; all: ${runs.map((r) => r.allFrame.toFixed(0)).join(", ")})${split}`,
    );
  }
}
