// Render time in the real app: from the file's text arriving in the page to
// the rendered, post-processed document and its next frame, for a README,
// a 300 KB and a 1.4 M-character document without math and a 300-line
// document full of inline math; beside markdown-it's bare render of the same
// text in Node. With SORVEL_BEFORE_BIN naming an earlier build, every
// document is measured on both builds in the same run ("before" / "after"),
// BENCH_RUNS times each, taking turns; SORVEL_BINS ("label=path,...") names
// any number of builds instead. Each document is also reloaded twice
// while read from its middle: after an append (a reload that can keep the
// unchanged part) and after a rewrite of every line (one that cannot).
// Prints figures only. Run under a display (bench/run.sh starts Xvfb).
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import MarkdownIt from "markdown-it";
import { benchmarkDocument } from "./documents.mjs";
import { median, sleep, withSorvel } from "./sorvel-driver.mjs";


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
  ["300-line README", benchmarkDocument(9_000)],
  ["300 KB document", benchmarkDocument(300_000)],
  ["1.4 M-character document", benchmarkDocument(1_400_000)],
  ["300-line document full of inline math", mathDocument()],
];
const lines = (t) => t.split("\n").length;
/** BENCH_ONLY limits the run to the documents whose name contains it. */
const only = process.env.BENCH_ONLY ?? "";
/** Runs per build and document (BENCH_RUNS); the median is printed. */
const RUNS = Math.max(1, Number(process.env.BENCH_RUNS ?? 1) || 1);

const builds = process.env.SORVEL_BINS
  ? process.env.SORVEL_BINS.split(",").map((item) => [item.slice(0, item.indexOf("=")), resolve(item.slice(item.indexOf("=") + 1))])
  : process.env.SORVEL_BEFORE_BIN
  ? [
      ["before", resolve(process.env.SORVEL_BEFORE_BIN)],
      ["after", resolve(process.env.SORVEL_BIN ?? "build/sorvel")],
    ]
  : [["", resolve(process.env.SORVEL_BIN ?? "build/sorvel")]];

/**
 * Times of render pass number `count` (1 = the first open), in ms from the
 * text's arrival (or, for a reload, the pass's start): the first screen in
 * place and painted (builds that render in one pass have no separate first
 * screen: it is the whole), the whole document in place and painted.
 */
async function timings(driver, count) {
  for (let i = 0; i < 600; i++) {
    const timing = await driver.executeScript(`
      const all = (name) => performance.getEntriesByName(name);
      const n = ${count} - 1;
      // A reload has no arrival mark; the render pass's own start stands in (newer builds only).
      const arrived = n === 0 ? all("sorvel:text-arrived")[0]?.startTime : all("sorvel:render-start")[n]?.startTime;
      const rendered = all("sorvel:rendered")[n]?.startTime;
      const painted = all("sorvel:painted")[n]?.startTime, math = all("sorvel:math-typeset")[0]?.startTime;
      const firstPainted = all("sorvel:first-painted")[n]?.startTime ?? painted;
      const pending = document.querySelectorAll(".sorvel-math:not(.sorvel-math-done)").length;
      if (painted === undefined || (pending > 0 && math === undefined)) return null;
      const gaps = window.__sorvelGaps ?? null;
      if (arrived === undefined) return { render: null, paint: null, first: null, math: null, gaps, firstAt: firstPainted, paintedAt: painted };
      return { render: rendered - arrived, paint: painted - arrived, first: firstPainted - arrived, math: math === undefined || n > 0 ? null : math - arrived, gaps, firstAt: firstPainted, paintedAt: painted };`);
    if (timing) return timing;
    await sleep(50);
  }
  throw new Error("the document was not rendered");
}

/**
 * Records the stretches the page's thread was busy: a message loop that
 * notes the gap between its turns (the longest, how many passed 50 ms, and
 * every one of 20 ms or more, and when it ended: the steps of a render). Gaps count from its
 * start until the next whole render is painted.
 */
const installGapProbe = `
  window.__sorvelGaps = { longest: 0, over50: 0, long: [], longAt: [] };
  const channel = new MessageChannel();
  let last = performance.now();
  let stop = false;
  channel.port1.onmessage = () => {
    const now = performance.now();
    const gap = now - last;
    if (gap > window.__sorvelGaps.longest) window.__sorvelGaps.longest = gap;
    if (gap > 50) window.__sorvelGaps.over50++;
    if (gap >= 20) {
      window.__sorvelGaps.long.push(gap);
      window.__sorvelGaps.longAt.push(now);
    }
    last = now;
    if (!stop) setTimeout(() => channel.port2.postMessage(null), 0);
  };
  channel.port2.postMessage(null);
  window.__sorvelStopGaps = () => { stop = true; };`;

/**
 * Marks the reload's steps that the page itself does not mark, by wrapping
 * the event hook and the command channel: the change event's arrival, the
 * read request going out and its answer coming in.
 */
const installReloadProbe = `
  if (!window.__benchReloadProbe) {
    window.__benchReloadProbe = true;
    const hook = window.__sorvelHost;
    const dispatch = hook.dispatch.bind(hook);
    hook.dispatch = (name, payload) => {
      if (name === "sorvel://file-changed") performance.mark("bench:file-changed");
      return dispatch(name, payload);
    };
    const channel = window.webkit.messageHandlers.sorvel;
    const post = channel.postMessage.bind(channel);
    channel.postMessage = (message) => {
      const reading = message.includes('"cmd":"read_markdown_file"');
      if (reading) performance.mark("bench:read-sent");
      const reply = post(message);
      return reading ? reply.then((answer) => (performance.mark("bench:read-answered"), answer)) : reply;
    };
  }`;

/**
 * The reload's chain in ms, each step from the one before (null where a
 * build does not mark it), and the totals from the write to the reading
 * place painted and to the whole painted. `wrote` is the wall-clock time
 * just after the write returned.
 */
async function reloadSteps(driver, wrote) {
  const marks = await driver.executeScript(`
    // The first of each mark after the change event: a first open can start
    // more than one render pass (one waits for highlighting grammars).
    const since = performance.getEntriesByName("bench:file-changed")[0]?.startTime ?? Infinity;
    const origin = Date.now() - performance.now();
    const wall = (name) => {
      const entry = performance.getEntriesByName(name).find((e) => e.startTime >= since);
      return entry === undefined ? null : origin + entry.startTime;
    };
    return {
      event: since === Infinity ? null : origin + since,
      sent: wall("bench:read-sent"), answered: wall("bench:read-answered"),
      start: wall("sorvel:render-start"), rendered: wall("sorvel:rendered"),
      firstPainted: wall("sorvel:first-painted") ?? wall("sorvel:painted"), painted: wall("sorvel:painted"),
    };`);
  const gap = (from, to) => (from === null || to === null ? null : to - from);
  return {
    event: gap(wrote, marks.event),
    sent: gap(marks.event, marks.sent),
    answered: gap(marks.sent, marks.answered),
    start: gap(marks.answered, marks.start),
    rendered: gap(marks.start, marks.rendered),
    shown: gap(marks.rendered, marks.painted),
    firstPainted: gap(wrote, marks.firstPainted),
    painted: gap(wrote, marks.painted),
  };
}

/**
 * When a change reaches the screen: build/bench_screen_change grabs the top
 * band of the window (the pane's toolbar, whose reload stamp appears in the
 * same frame as the new text) until it differs. Null when it was not built.
 */
function screenWatcher() {
  const tool = resolve("build/bench_screen_change");
  if (!existsSync(tool) || !process.env.DISPLAY) return null;
  const child = spawn(tool, [], { stdio: ["pipe", "pipe", "inherit"] });
  const waiting = [];
  const lines = [];
  createInterface({ input: child.stdout }).on("line", (line) => (waiting.length ? waiting.shift()(line) : lines.push(line)));
  const next = () => new Promise((done) => (lines.length ? done(lines.shift()) : waiting.push(done)));
  return {
    /** Takes the band as it is now; the next `changedAt` answers when it differs. */
    async arm() {
      const id = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Sorvel$"]).toString().trim().split("\n")[0];
      const shape = Object.fromEntries(
        execFileSync("xdotool", ["getwindowgeometry", "--shell", id]).toString().trim().split("\n").map((l) => l.split("=")),
      );
      child.stdin.write(`${shape.X} ${shape.Y} ${shape.WIDTH} 120\n`);
      if ((await next()) !== "ready") throw new Error("the screen watcher did not start");
    },
    /** The wall-clock time the band changed, or null when it did not within 5 s. */
    async changedAt() {
      const line = await next();
      return line === "timeout" ? null : Number(line);
    },
    stop: () => child.kill(),
  };
}
const screen = screenWatcher();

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
            // A reload of the same file, read from the middle: the typesetter, if any, is loaded by now.
            await driver.executeScript(`const s = document.querySelector(".markdown-scroller"); s.scrollTop = s.scrollHeight / 2;`);
            await sleep(400);
            await driver.executeScript(installGapProbe);
            await driver.executeScript(installReloadProbe);
            await screen?.arm();
            // Both sides read the system's wall clock (Date.now), not their own time origins.
            writeFileSync(file, text + "\nOne more line.\n");
            const wrote = Date.now();
            const onScreen = screen ? await screen.changedAt() : null;
            const again = await timings(driver, 2);
            await driver.executeScript("window.__sorvelStopGaps()");
            const steps = await reloadSteps(driver, wrote);
            steps.screen = onScreen === null ? null : onScreen - wrote;
            // Then a rewrite of every part of it, from the middle again: no
            // reload can keep anything, so this is a render from scratch
            // with a page that is watched from its start.
            await sleep(400);
            await driver.executeScript(installGapProbe);
            const rewrote = await driver.executeScript("return performance.now()");
            writeFileSync(file, text.replaceAll("Section", "Chapter").replaceAll("Line ", "Row  ") + "\nOne more line.\n");
            const third = await timings(driver, 3);
            await driver.executeScript("window.__sorvelStopGaps()");
            results.get(label).push({
              ...first,
              reload: again.render,
              reloadPaint: again.paint,
              reloadFirst: steps.firstPainted,
              reloadWhole: steps.painted,
              longest: again.gaps?.longest ?? null,
              steps,
              rewriteFirst: third.firstAt - rewrote,
              rewriteWhole: third.paintedAt - rewrote,
              rewriteLongest: third.gaps?.longest ?? null,
              rewriteOver50: third.gaps?.over50 ?? null,
              rewriteBusy: third.gaps?.long ?? null,
              // Once the reading place is painted, the old document is gone: what is left is the rest going in.
              rewriteLongestAfterFirst: third.gaps ? Math.max(0, ...third.gaps.long.filter((_, i) => third.gaps.longAt[i] - third.gaps.long[i] > third.firstAt)) : null,
            });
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
      `  ${label ? label.padEnd(7) : ""}text → first screen painted ${ms(pick("first"))}, → whole document ${ms(pick("render"))}, → painted ${ms(pick("paint"))}${math}; ` +
        `reload from the middle: write → reading place painted ${ms(pick("reloadFirst"))}, → whole painted ${ms(pick("reloadWhole"))}` +
        `, longest main-thread task meanwhile ${ms(pick("longest"))}; ` +
        `rewritten throughout, from the middle: write → reading place painted ${ms(pick("rewriteFirst"))}, → whole painted ${ms(pick("rewriteWhole"))}` +
        `, longest main-thread task meanwhile ${ms(pick("rewriteLongest"))}` +
        (RUNS > 1 ? ` (median of ${RUNS}; render ${pick("render").map((v) => v.toFixed(0)).join(", ")})` : ""),
    );
    // The page's busy stretches of 20 ms or more while a rewritten document went in, over all runs.
    const busy = runs.flatMap((r) => r.rewriteBusy ?? []).sort((a, b) => a - b);
    if (busy.length > 0) {
      const at = (q) => busy[Math.min(busy.length - 1, Math.floor(q * busy.length))].toFixed(0);
      console.log(
        `  ${label ? label.padEnd(7) : ""}rewritten throughout: busy stretches ≥ 20 ms: median ${at(0.5)} ms, 90th percentile ${at(0.9)} ms, ` +
          `longest ${at(1)} ms, longest once the reading place is painted ${ms(pick("rewriteLongestAfterFirst"))}; ` +
          `over 50 ms ${ms(pick("rewriteOver50")).replace(" ms", "")} per render`,
      );
    }
    const step = (key) => ms(runs.map((r) => r.steps[key]));
    console.log(
      `  ${label ? label.padEnd(7) : ""}reload steps: write → change event in the page ${step("event")} (200 ms quiet period included), ` +
        `→ read sent ${step("sent")}, → text in the page ${step("answered")}, → render start ${step("start")}, ` +
        `→ rendered ${step("rendered")}, → painted ${step("shown")}; write → painted ${step("painted")}` +
        (RUNS > 1 ? ` (${runs.map((r) => r.steps.painted.toFixed(0)).join(", ")})` : "") +
        (screen ? `; write → on screen ${step("screen")}` : ""),
    );
  }
}

// The plain-text fallback: a 5 MB log-like text (above the 1,500,000-character
// threshold, so it is never parsed), opened through a link after the app has
// started so that the page can watch its frames. Figures: text arrived →
// rendered DOM, → the frame that lays it out begins ("next frame"), → that
// frame has been painted (the frame after it begins); jumps to ten places
// across the file and 40 wheel-sized steps, each timed to its painted frame;
// find over the whole text; a reload after an append at the end (from the
// render pass where the build marks its start, and from the write).

/** A server log: short lines, one in 40 an ERROR, and now and then a line of tens of kilobytes. */
function plainDocument(chars) {
  const parts = [];
  let length = 0;
  for (let i = 0; length < chars; i++) {
    const level = i % 40 === 17 ? "ERROR" : i % 7 === 3 ? "WARN " : "INFO ";
    let line = `2026-12-15T12:${String(Math.floor(i / 60) % 60).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}.${String(i % 1000).padStart(3, "0")}Z ${level} [worker-${i % 8}] request ${i} handled in ${(i * 7) % 500} ms path=/api/v1/items/${(i * 31) % 100000}`;
    if (i % 4000 === 2500) line += " payload=" + JSON.stringify({ items: Array.from({ length: 900 }, (_, k) => ({ id: k, name: `item ${k}` })) });
    parts.push(line + "\n");
    length += line.length + 1;
  }
  return parts.join("").slice(0, chars);
}

const afterPaintHook = `
  if (!window.__benchHooked) {
    window.__benchHooked = true;
    const mark = performance.mark.bind(performance);
    // The frame that lays the new document out begins with the pane's own
    // rAF; the one after it begins once that frame has been painted.
    performance.mark = (name, options) => {
      const entry = mark(name, options);
      if (name === "sorvel:rendered") requestAnimationFrame(() => requestAnimationFrame(() => mark("bench:shown")));
      return entry;
    };
  }`;

/** Time from each scroll to the end of the frame that paints it. */
const scrollProbe = `
  const done = arguments[0];
  const s = document.querySelector(".markdown-scroller");
  const range = s.scrollHeight - s.clientHeight;
  const twoFrames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  (async () => {
    const jumps = [], steps = [];
    for (let k = 1; k <= 10; k++) {
      const t = performance.now();
      s.scrollTop = (range * ((k * 7) % 10)) / 10;
      await twoFrames();
      jumps.push(performance.now() - t);
    }
    s.scrollTop = range / 3;
    await twoFrames();
    for (let k = 0; k < 40; k++) {
      const t = performance.now();
      s.scrollTop += 120;
      await new Promise((r) => requestAnimationFrame(r));
      steps.push(performance.now() - t);
    }
    done({ jumps, steps, height: s.scrollHeight });
  })();`;

const findProbe = `
  const done = arguments[0];
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true }));
  requestAnimationFrame(() => {
    const input = document.querySelector(".search-bar input");
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    const start = performance.now();
    setter.call(input, "error");
    input.dispatchEvent(new Event("input", { bubbles: true }));
    const wait = () => {
      const count = document.querySelector(".search-count")?.textContent ?? "";
      if (!/\\d/.test(count)) return requestAnimationFrame(wait);
      const marked = performance.now() - start;
      requestAnimationFrame(() => requestAnimationFrame(() => done({ marked, shown: performance.now() - start, count })));
    };
    wait();
  });`;

if ("5 MB plain-text document".includes(only)) {
  const text = plainDocument(5_000_000);
  console.log(`5 MB plain-text document (${text.length} chars, ${lines(text)} lines, longest line ${Math.max(...text.split("\n").map((l) => l.length))})`);
  const results = new Map(builds.map(([label]) => [label, []]));
  for (let run = 0; run < RUNS; run++) {
    for (const [label, binary] of builds) {
      const base = mkdtempSync(join(tmpdir(), "sorvel-bench-plain-"));
      writeFileSync(join(base, "small.md"), "# Small\n\nThe [big one](big.md) is beside me.\n");
      const file = join(base, "big.md");
      writeFileSync(file, text);
      try {
        await withSorvel(
          [join(base, "small.md")],
          async (driver) => {
            const link = async () => driver.executeScript(`return document.querySelector(".markdown-body a[href='big.md']")`);
            for (let i = 0; i < 400 && !(await link()); i++) await sleep(50);
            await sleep(300);
            await driver.executeScript(afterPaintHook);
            await (await link()).click();
            const read = (n) =>
              driver.executeScript(`
                const at = (name, k) => performance.getEntriesByName(name)[k]?.startTime;
                const n = ${n};
                const shown = at("bench:shown", n);
                if (shown === undefined) return null;
                const from = n === 0 ? performance.getEntriesByName("sorvel:text-arrived").find((e) => e.detail.endsWith("big.md"))?.startTime
                                     : at("sorvel:render-start", performance.getEntriesByName("sorvel:render-start").length - 1);
                const rendered = performance.getEntriesByName("sorvel:rendered");
                const painted = performance.getEntriesByName("sorvel:painted");
                return { render: rendered[rendered.length - 1].startTime - from, frame: painted[painted.length - 1].startTime - from, shown: shown - from,
                         shownAt: performance.timeOrigin + shown };`);
            const shownAt = async (n) => {
              for (let i = 0; i < 1200; i++) {
                const timing = await read(n);
                if (timing) return timing;
                await sleep(50);
              }
              throw new Error("the plain text was not shown");
            };
            const open = await shownAt(0);
            const banner = await driver.executeScript(`return !!document.querySelector(".plain-banner")`);
            await sleep(500);
            const scroll = await driver.executeAsyncScript(scrollProbe);
            await sleep(300);
            const find = await driver.executeAsyncScript(findProbe);
            await driver.executeScript(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))`);
            await sleep(500);
            const written = Date.now();
            writeFileSync(file, text + "\nOne more line.\n");
            const reload = await shownAt(1);
            reload.written = reload.shownAt - written;
            results.get(label).push({ open, banner, scroll, find, reload });
          },
          binary,
        );
      } finally {
        rmSync(base, { recursive: true, force: true });
      }
    }
  }
  const ms = (values) => {
    const known = values.filter((v) => typeof v === "number");
    return known.length ? `${median(known).toFixed(0)} ms` : "n/a";
  };
  for (const [label, runs] of results) {
    if (process.env.BENCH_RAW) console.log(JSON.stringify(runs));
    const pick = (f) => runs.map(f);
    const tag = label ? label.padEnd(7) : "";
    console.log(
      `  ${tag}open: text → rendered DOM ${ms(pick((r) => r.open.render))}, → next frame ${ms(pick((r) => r.open.frame))}, ` +
        `→ painted ${ms(pick((r) => r.open.shown))}${runs.every((r) => r.banner) ? "" : " (no banner!)"}` +
        (RUNS > 1 ? ` (median of ${RUNS}; painted ${pick((r) => r.open.shown.toFixed(0)).join(", ")})` : ""),
    );
    console.log(
      `  ${tag}scroll: jump → painted median ${ms(pick((r) => median(r.scroll.jumps)))}, worst ${ms(pick((r) => Math.max(...r.scroll.jumps)))}; ` +
        `120 px step → next frame median ${ms(pick((r) => median(r.scroll.steps)))}, worst ${ms(pick((r) => Math.max(...r.scroll.steps)))} ` +
        `(height ${runs[0].scroll.height} px)`,
    );
    console.log(
      `  ${tag}find "error" (${runs[0].find.count}): typing → marks ${ms(pick((r) => r.find.marked))}, → painted ${ms(pick((r) => r.find.shown))}; ` +
        `reload after an append: render pass ${ms(pick((r) => r.reload.render))}, → painted ${ms(pick((r) => r.reload.shown))}, ` +
        `write → painted ${ms(pick((r) => r.reload.written))} (200 ms of it the watcher's quiet period)`,
    );
  }
}

screen?.stop();
