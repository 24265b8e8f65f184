// Scrolling in the real app under Xvfb: real wheel notches (xdotool, through
// the X server) over a 1.4 M-character document once it is rendered, and for
// each notch the time from the wheel event (its own time stamp, as the page
// gets it) to the first frame after the pane scrolled (a
// requestAnimationFrame callback), and the same from xdotool's start, which
// adds xdotool's own start-up (20-70 ms on a busy machine). Also the PSS of
// the process tree afterwards.
// Prints figures only.
//   node bench/scroll.mjs [notches]
// To compare builds in one run, name them in SORVEL_BINS ("label=path,...");
// their runs alternate. BENCH_RUNS runs each (default 2).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { benchmarkDocument } from "./documents.mjs";
import { median, sleep, sorvelBinary, withSorvel } from "./sorvel-driver.mjs";

const notches = Number(process.argv[2] ?? 12);
const rounds = Number(process.env.BENCH_RUNS ?? 2);

function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

function pssMiB(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]) / 1024;
  } catch {
    return 0;
  }
}

const wallNow = () => performance.timeOrigin + performance.now();
const base = mkdtempSync(join(tmpdir(), "sorvel-bench-scroll-"));
const file = join(base, "big.md");
writeFileSync(file, benchmarkDocument(1_400_000));

async function once(build) {
  return withSorvel([file], async (driver) => {
    await driver.wait(async () => driver.executeScript("return performance.getEntriesByName('sorvel:painted').length > 0"), 180_000);
    // Let the rest of the document settle before scrolling.
    await sleep(3000);
    const geometry = await driver.executeScript(`
      const s = document.querySelector(".markdown-scroller");
      window.__frames = [];
      window.__wheels = [];
      addEventListener("wheel", (e) => window.__wheels.push(performance.timeOrigin + e.timeStamp), { passive: true, capture: true });
      let pending = false;
      s.addEventListener("scroll", () => {
        if (pending) return;
        pending = true;
        const scrolled = performance.timeOrigin + performance.now();
        requestAnimationFrame(() => {
          window.__frames.push({ scrolled, frame: performance.timeOrigin + performance.now() });
          pending = false;
        });
      }, { passive: true });
      const r = s.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, bar: window.outerHeight - window.innerHeight };`);
    const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Sorvel$"]).toString().trim().split("\n").pop();
    const pid = Number(execFileSync("xdotool", ["getwindowpid", window]).toString().trim());
    execFileSync("xdotool", ["mousemove", "--window", window, String(Math.round(geometry.x)), String(Math.round(geometry.y + geometry.bar))]);
    await sleep(300);
    const toScroll = [];
    const toFrame = [];
    const fromWheel = [];
    for (let i = 0; i < notches; i++) {
      const sent = wallNow();
      // Mostly down, now and then back up.
      execFileSync("xdotool", ["click", i % 4 === 3 ? "4" : "5"]);
      await sleep(500);
      const first = await driver.executeScript("return window.__frames.find((f) => f.scrolled >= arguments[0]) ?? null", sent);
      if (!first) continue;
      toScroll.push(first.scrolled - sent);
      toFrame.push(first.frame - sent);
      const wheel = await driver.executeScript("return window.__wheels.find((t) => t >= arguments[0]) ?? null", sent);
      if (wheel !== null) fromWheel.push(first.frame - wheel);
    }
    const pss = processTree(pid).reduce((sum, p) => sum + pssMiB(p), 0);
    return { toScroll, toFrame, fromWheel, pss };
  }, build.binary);
}

const builds = (process.env.SORVEL_BINS ?? `this build=${sorvelBinary()}`).split(",").map((item) => {
  const at = item.indexOf("=");
  return { label: item.slice(0, at), binary: item.slice(at + 1), toScroll: [], toFrame: [], fromWheel: [], pss: [] };
});
try {
  for (let i = 0; i < rounds; i++) {
    for (const build of builds) {
      const r = await once(build);
      build.toScroll.push(...r.toScroll);
      build.toFrame.push(...r.toFrame);
      build.fromWheel.push(...r.fromWheel);
      build.pss.push(r.pss);
      console.log(`${build.label}, run ${i + 1}: ${r.toFrame.length}/${notches} notches seen; ` +
        `wheel event to the next frame ${r.fromWheel.map((t) => t.toFixed(0)).join(", ")} ms; PSS ${r.pss.toFixed(1)} MiB`);
    }
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}
for (const b of builds) {
  const sorted = [...b.fromWheel].sort((x, y) => x - y);
  const p90 = sorted[Math.floor(sorted.length * 0.9)] ?? NaN;
  console.log(`${b.label}: wheel notch on a 1.4 M-character document: wheel event to the next frame median ` +
    `${median(b.fromWheel).toFixed(0)} ms (90th percentile ${p90.toFixed(0)} ms); from xdotool's start: first scroll event ` +
    `${median(b.toScroll).toFixed(0)} ms, next frame ${median(b.toFrame).toFixed(0)} ms; PSS median ${median(b.pss).toFixed(1)} MiB`);
}
