// Start-up of the real app under Xvfb, with a 300-line README named on the
// command line. The app is launched by WebKitWebDriver (the only way to read
// the page's timing from outside). Every phase is printed in milliseconds
// after the process started: the process start comes from /proc, the host's
// phases from its own clock (handed to the page as "host:" marks when a
// WebDriver session drives it), the page's from its User Timing marks, all
// as wall-clock times; the start of each helper process the engine spawns
// ("spawned:" phases) from /proc too. Then the processor time each process
// had used by the time the README was painted: on a shared machine the wall
// clock mostly measures the neighbours, the processor time does not. Then
// the PSS of the whole process tree, web processes included, a few seconds
// later. Prints figures only.
//   node bench/startup.mjs [runs]
// To compare builds in one run, name them in SORVEL_BINS ("label=path,...");
// their runs alternate, so a busy machine weighs on all of them alike.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { median, sleep, sorvelBinary, withSorvel } from "./sorvel-driver.mjs";

const runs = Number(process.argv[2] ?? 5);
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());
// The boot time on the wall clock, to 1/100 s. Not /proc/stat's btime: it is
// cut to whole seconds, which put every phase up to a second late.
const bootTimeMs = Date.now() - Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;

function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return bootTimeMs + (Number(fields[19]) / ticksPerSecond) * 1000;
}

/** Start (wall clock) and processor time used so far, in ms, of a process. */
function processTimes(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ").map(Number);
    return { start: processStartMs(pid), cpu: ((f[11] + f[12]) / ticksPerSecond) * 1000 };
  } catch {
    return null;
  }
}

function processTree(pid) {
  const children = new Map();
  const names = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all.map((p) => ({ pid: p, name: names.get(p) ?? "?" }));
}

/**
 * PSS and private memory (clean and dirty pages no other process maps) in
 * KiB. PSS splits a shared library's pages among every process mapping it,
 * other programs' too, so it moves with what else runs; the private part
 * does not.
 */
function memoryKiB(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0);
    return { pss: field("Pss"), priv: field("Private_Clean") + field("Private_Dirty") };
  } catch {
    return { pss: 0, priv: 0 };
  }
}

/** Whether a process has a GL driver loaded (Mesa's brings all of LLVM). */
function mapsGlDriver(pid) {
  try {
    return /_dri\.so|libLLVM/.test(readFileSync(`/proc/${pid}/maps`, "utf8"));
  } catch {
    return false;
  }
}

/** A README as projects write them: headings, prose, lists, a table, code in a few languages. */
function readme() {
  const out = ["# Project", "", "A short description of what the project does and why.", ""];
  for (let s = 0; out.length < 290; s++) {
    out.push(`## Section ${s}`, "", `Some prose with *emphasis*, **strong**, \`code\` and a [link](https://example.com/${s}).`);
    out.push("It goes on for a second line, as paragraphs do.", "");
    out.push("- first point", "- second point with `code`", "- [ ] a task", "");
    out.push("```" + ["sh", "ts", "python", "json"][s % 4], `run --flag ${s}`, `echo "step ${s}"`, "```", "");
    if (s % 3 === 0) out.push("| Option | Default | Meaning |", "|---|---|---|", `| a${s} | 1 | one |`, `| b${s} | 2 | two |`, "");
  }
  return out.join("\n") + "\n";
}

const base = mkdtempSync(join(tmpdir(), "sorvel-bench-startup-"));
const file = join(base, "README.md");
writeFileSync(file, readme());

async function once(binary) {
  return withSorvel([file], async (driver) => {
    let marks = null;
    for (let i = 0; i < 400 && !marks; i++) {
      marks = await driver.executeScript(`
        if (!performance.getEntriesByName("sorvel:painted").length) return null;
        const out = { timeOrigin: performance.timeOrigin };
        for (const e of performance.getEntriesByType("mark")) out[e.name] ??= e.detail?.wallMs ?? performance.timeOrigin + e.startTime;
        const paint = performance.getEntriesByName("first-contentful-paint")[0] ?? performance.getEntriesByName("first-paint")[0];
        if (paint) out["first-paint"] = performance.timeOrigin + paint.startTime;
        const nav = performance.getEntriesByType("navigation")[0];
        if (nav) {
          out["page:response-end"] = performance.timeOrigin + nav.responseEnd;
          out["page:dom-content-loaded"] = performance.timeOrigin + nav.domContentLoadedEventEnd;
        }
        return out;`);
      if (!marks) await sleep(20);
    }
    const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Sorvel$"]).toString().trim().split("\n").pop();
    const pid = Number(execFileSync("xdotool", ["getwindowpid", window]).toString().trim());
    const started = processStartMs(pid);
    // Read at once: the processor time used up to the painted README.
    const cpu = {};
    const spawned = {};
    for (const p of processTree(pid)) {
      const times = processTimes(p.pid);
      if (!times) continue;
      const own = p.pid === pid;
      const name = own ? "window process" : p.name;
      cpu[name] = (cpu[name] ?? 0) + times.cpu;
      if (!own) spawned[`spawned:${p.name}`] = Math.min(spawned[`spawned:${p.name}`] ?? Infinity, times.start - started);
    }
    await sleep(3000);
    const tree = processTree(pid).map((p) => {
      const { pss, priv } = memoryKiB(p.pid);
      return { ...p, pss: pss / 1024, priv: priv / 1024, gl: mapsGlDriver(p.pid) };
    });
    const phases = {};
    for (const [name, at] of Object.entries(marks)) if (name !== "timeOrigin") phases[name] = at - started;
    phases["page:time-origin"] = marks.timeOrigin - started;
    Object.assign(phases, spawned);
    return { phases, cpu, tree, pssMiB: tree.reduce((sum, p) => sum + p.pss, 0) };
  }, binary);
}

const builds = (process.env.SORVEL_BINS ?? `this build=${sorvelBinary()}`).split(",").map((item) => {
  const at = item.indexOf("=");
  return { label: item.slice(0, at), binary: item.slice(at + 1), results: [] };
});
try {
  for (let i = 0; i < runs; i++) {
    for (const build of builds) {
      const r = await once(build.binary);
      build.results.push(r);
      const cpuTotal = Object.values(r.cpu).reduce((sum, v) => sum + v, 0);
      console.log(`${build.label}, run ${i + 1}: README visually complete (its first frame) ` +
        `${r.phases["sorvel:painted"].toFixed(0)} ms after process start, processor time by then ${cpuTotal.toFixed(0)} ms, ` +
        `PSS ${r.pssMiB.toFixed(1)} MiB over ${r.tree.length} processes`);
    }
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}
for (const { label, results } of builds) {
  const names = [...new Set(results.flatMap((r) => Object.keys(r.phases)))];
  const at = (name) => median(results.map((r) => r.phases[name]).filter((v) => v !== undefined));
  names.sort((a, b) => at(a) - at(b));
  console.log(`${label}: start-up phases, median of ${runs} (ms after process start; process start known to 1/${ticksPerSecond} s):`);
  for (const name of names) console.log(`  ${at(name).toFixed(0).padStart(6)}  ${name}`);
  // Stretches between phases, each the median of its per-run lengths.
  const stretches = [
    ["host:main", "spawned:WebKitWebProces", "the web process spawned after main()"],
    ["spawned:WebKitWebProces", "page:time-origin", "web process start to the page's time origin"],
    ["page:time-origin", "sorvel:modules-loaded", "page modules loaded and run"],
    ["sorvel:modules-loaded", "first-paint", "the frame's first paint"],
    ["sorvel:modules-loaded", "sorvel:text-arrived", "the text arrives"],
    ["sorvel:text-arrived", "sorvel:painted", "the text rendered and painted"],
  ];
  console.log(`${label}: stretches between phases, median of the per-run lengths (ms):`);
  for (const [from, to, what] of stretches) {
    const lengths = results.map((r) => r.phases[to] - r.phases[from]).filter((v) => Number.isFinite(v));
    if (lengths.length) console.log(`  ${median(lengths).toFixed(0).padStart(6)}  ${from} → ${to} (${what})`);
  }
  const cpuNames = [...new Set(results.flatMap((r) => Object.keys(r.cpu)))];
  const cpuOf = (name) => median(results.map((r) => r.cpu[name] ?? 0));
  const cpuTotal = median(results.map((r) => Object.values(r.cpu).reduce((sum, v) => sum + v, 0)));
  console.log(`${label}: processor time until the README was painted, median of ${runs} (ms; 1/${ticksPerSecond} s steps): ` +
    `${cpuTotal.toFixed(0)} in all; ` + cpuNames.map((name) => `${name} ${cpuOf(name).toFixed(0)}`).join(", "));
  const byName = new Map();
  for (const r of results) for (const p of r.tree) byName.set(p.name, [...(byName.get(p.name) ?? []), p]);
  const privTotal = median(results.map((r) => r.tree.reduce((sum, p) => sum + p.priv, 0)));
  console.log(`${label}: PSS, median of ${runs}: ${median(results.map((r) => r.pssMiB)).toFixed(1)} MiB in all ` +
    `(private ${privTotal.toFixed(1)}); ` +
    [...byName].map(([name, v]) => `${name} ${median(v.map((p) => p.pss)).toFixed(1)} (private ${median(v.map((p) => p.priv)).toFixed(1)}` +
      `${v.some((p) => p.gl) ? ", GL driver loaded" : ""})`).join(", "));
}
