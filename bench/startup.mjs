// Measures start-up of the real app under Xvfb. The app is launched by
// WebKitWebDriver (the only way to read the page's paint timing from outside);
// the process start time comes from /proc, the first paint from the page's own
// Paint Timing entry, both as wall-clock milliseconds.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { median, sleep, withSorvel } from "./sorvel-driver.mjs";

const runs = Number(process.argv[2] ?? 5);
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());
const bootTime = Number(/btime (\d+)/.exec(readFileSync("/proc/stat", "utf8"))[1]);

function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (bootTime + Number(fields[19]) / ticksPerSecond) * 1000;
}

function descendants(pid) {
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

function pssKiB(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
  } catch {
    return 0;
  }
}

async function once() {
  return withSorvel([], async (driver) => {
    let paint;
    for (let i = 0; i < 200 && !paint; i++) {
      paint = await driver.executeScript(`
        const entry = performance.getEntriesByName("first-contentful-paint")[0]
          ?? performance.getEntriesByName("first-paint")[0];
        return entry ? performance.timeOrigin + entry.startTime : null;`);
      if (!paint) await sleep(25);
    }
    const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Sorvel$"]).toString().trim().split("\n").pop();
    const pid = Number(execFileSync("xdotool", ["getwindowpid", window]).toString().trim());
    const started = processStartMs(pid);
    await sleep(3000);
    const tree = descendants(pid);
    const pss = tree.reduce((sum, p) => sum + pssKiB(p), 0);
    return { firstPaintMs: paint ? paint - started : NaN, pssMiB: pss / 1024, processes: tree.length };
  });
}

const results = [];
for (let i = 0; i < runs; i++) {
  const r = await once();
  results.push(r);
  console.log(`run ${i + 1}: first paint ${r.firstPaintMs.toFixed(0)} ms after process start, ` +
    `PSS ${r.pssMiB.toFixed(1)} MiB over ${r.processes} processes`);
}
console.log(`median of ${runs}: first paint ${median(results.map((r) => r.firstPaintMs)).toFixed(0)} ms, ` +
  `PSS ${median(results.map((r) => r.pssMiB)).toFixed(1)} MiB (process start is known to 1/${ticksPerSecond} s)`);
