// Measures start-up of the real app under Xvfb. The app is launched by
// WebKitWebDriver (the only way to read the page's paint timing from outside);
// the process start time comes from /proc, the first paint from the page's own
// Paint Timing entry, both as wall-clock milliseconds.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Builder } from "selenium-webdriver";

const runs = Number(process.argv[2] ?? 5);
const binary = resolve("build/sorvel");
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());
const bootTime = Number(/btime (\d+)/.exec(readFileSync("/proc/stat", "utf8"))[1]);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((done) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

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
  const config = mkdtempSync(join(tmpdir(), "sorvel-bench-"));
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, XDG_CONFIG_HOME: config },
    stdio: "ignore",
  });
  try {
    for (let i = 0; i < 200; i++) {
      try {
        if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) break;
      } catch {}
      await sleep(25);
    }
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: "Sorvel", "webkitgtk:browserOptions": { binary, args: [] } })
      .build();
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
    await driver.quit().catch(() => {});
    return { firstPaintMs: paint ? paint - started : NaN, pssMiB: pss / 1024, processes: tree.length };
  } finally {
    driverProcess.kill();
    rmSync(config, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = [];
for (let i = 0; i < runs; i++) {
  const r = await once();
  results.push(r);
  console.log(`run ${i + 1}: first paint ${r.firstPaintMs.toFixed(0)} ms after process start, ` +
    `PSS ${r.pssMiB.toFixed(1)} MiB over ${r.processes} processes`);
}
console.log(`median of ${runs}: first paint ${median(results.map((r) => r.firstPaintMs)).toFixed(0)} ms, ` +
  `PSS ${median(results.map((r) => r.pssMiB)).toFixed(1)} MiB (process start is known to 1/${ticksPerSecond} s)`);
