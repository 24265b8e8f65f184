// Scrolling in the real app under Xvfb: real input through the X server
// (XTest, sent by build/bench_input_to_screen) over a 1.4 M-character document
// once it is rendered, two kinds:
//   wheel — wheel notches over the pane, mostly down, now and then up;
//   key   — Page Down (and now and then Page Up) with the pane focused by a
//           click in its text.
// For each input, what the reader sees: the time from sending the input to
// the moment a strip of the document changed on screen (read back from the X
// server about every millisecond), and to its last change before it stayed
// still (smooth scrolling moves the view over several frames). And from the page's side, counted from the
// input event's own time stamp (which WebKit takes from the X event, so it
// can lag behind the real arrival): the first frame after the pane scrolled
// (a requestAnimationFrame callback), the end of that frame's work (a task
// queued from the callback runs once style, layout and paint are done), and
// the longest gap between the frames that follow while the pane keeps moving
// (smooth scrolling spreads an input over several frames). And the processor
// time the web processes spent per input (scrolling, style, layout and
// painting happen there): on a machine shared with other work it varies far
// less than the wall-clock figures. Also the PSS of the process tree
// afterwards.
// Prints figures only.
//   node bench/scroll.mjs [inputs per kind]
// BENCH_ONLY=wheel or BENCH_ONLY=key measures one kind. To compare builds in
// one run, name them in SORVEL_BINS ("label=path,..."); their runs alternate.
// BENCH_RUNS runs each (default 2). BENCH_STYLE is CSS added to the page
// before measuring, to try a change of style without a build.
import { execFileSync, spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { benchmarkDocument } from "./documents.mjs";
import { median, processTree, pssMiB, sleep, sorvelBinary, withSorvel } from "./sorvel-driver.mjs";

const prober = "build/bench_input_to_screen";
if (!existsSync(prober)) {
  console.error(`${prober} is missing: it is built where Xlib's and XTest's development files are installed`);
  process.exit(1);
}
const inputs = Number(process.argv[2] ?? 12);
const rounds = Number(process.env.BENCH_RUNS ?? 2);
const kinds = ["wheel", "key"].filter((k) => (process.env.BENCH_ONLY ?? k) === k);

/** Processor time (user and system) a process has used so far, in milliseconds. */
function cpuMs(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond;
  } catch {
    return 0;
  }
}
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim()) || 100;

function webProcesses(pid) {
  return processTree(pid).filter((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, "utf8").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
}

const wallNow = () => performance.timeOrigin + performance.now();
const base = mkdtempSync(join(tmpdir(), "sorvel-bench-scroll-"));
const file = join(base, "big.md");
writeFileSync(file, benchmarkDocument(1_400_000));

// Page side: input time stamps, and for every frame after the pane scrolled
// its start and the end of its work.
const recorder = `
  if (arguments[0]) {
    const extra = document.createElement("style");
    extra.textContent = arguments[0];
    document.head.append(extra);
  }
  const s = document.querySelector(".markdown-scroller");
  window.__frames = [];
  window.__inputs = [];
  const stamp = (e) => window.__inputs.push(performance.timeOrigin + e.timeStamp);
  addEventListener("wheel", stamp, { passive: true, capture: true });
  addEventListener("keydown", stamp, { passive: true, capture: true });
  const done = new MessageChannel();
  let pending = null;
  done.port1.onmessage = () => {
    pending.done = performance.timeOrigin + performance.now();
    window.__frames.push(pending);
    pending = null;
  };
  let asked = false;
  s.addEventListener("scroll", () => {
    if (asked) return;
    asked = true;
    const scrolled = performance.timeOrigin + performance.now();
    requestAnimationFrame(() => {
      asked = false;
      pending = { scrolled, frame: performance.timeOrigin + performance.now(), top: s.scrollTop };
      done.port2.postMessage(0);
    });
  }, { passive: true });
  const r = s.getBoundingClientRect();
  // A point on plain text of a paragraph in view: a click there focuses the
  // pane without following a link.
  let text = null;
  for (const p of document.querySelectorAll(".markdown-body p")) {
    const box = p.getBoundingClientRect();
    if (box.top < r.top + 40 || box.bottom > r.bottom - 40) continue;
    const node = p.firstChild;
    if (!(node instanceof Text) || node.data.length < 4) continue;
    const range = document.createRange();
    range.setStart(node, 1);
    range.setEnd(node, 2);
    const c = range.getBoundingClientRect();
    text = { x: c.left + c.width / 2, y: c.top + c.height / 2 };
    break;
  }
  const body = document.querySelector(".markdown-body").getBoundingClientRect();
  const strip = { x: body.left + 40, y: r.top + 20, width: 80, height: r.height - 40 };
  return { x: r.left + r.width / 2, y: r.top + r.height / 2, bar: window.outerHeight - window.innerHeight, text, strip };`;

/**
 * bench_input_to_screen over the document's strip: sends an input through the
 * X server and answers the milliseconds until the strip changed, or null.
 */
function screenProbe(window, strip, bar) {
  const box = [strip.x, strip.y + bar, strip.width, strip.height].map((v) => String(Math.round(v)));
  const child = spawn(prober, [window, ...box], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on("line", (line) => waiting.shift()?.(line));
  return {
    send(command) {
      const answer = new Promise((done) => waiting.push(done));
      child.stdin.write(command + "\n");
      return answer.then((line) => (line === "none" ? null : line.split(" ").map(Number)));
    },
    close: () => child.kill(),
  };
}

async function measure(driver, kind, probe, web) {
  const result = { toScreen: [], toStill: [], fromInput: [], toDone: [], gap: [], cpu: [] };
  const webCpu = () => web.reduce((sum, p) => sum + cpuMs(p), 0);
  const cpuBefore = webCpu();
  for (let i = 0; i < inputs; i++) {
    const sent = wallNow();
    // Mostly down, now and then back up.
    const back = i % 4 === 3;
    const screen = await probe.send(kind === "wheel" ? `button ${back ? 4 : 5}` : `key ${back ? "Prior" : "Next"}`);
    if (screen !== null) {
      result.toScreen.push(screen[0]);
      result.toStill.push(screen[1]);
    }
    await sleep(300);
    const seen = await driver.executeScript(
      `return { frames: window.__frames.filter((f) => f.scrolled >= arguments[0]), input: window.__inputs.find((t) => t >= arguments[0]) ?? null }`,
      sent,
    );
    const first = seen.frames[0];
    if (!first || seen.input === null) continue;
    result.fromInput.push(first.frame - seen.input);
    result.toDone.push(first.done - seen.input);
    let gap = 0;
    for (let f = 1; f < seen.frames.length; f++) gap = Math.max(gap, seen.frames[f].frame - seen.frames[f - 1].frame);
    result.gap.push(gap);
  }
  // Counted over all the inputs of a run: the clock ticks in hundredths of a
  // second, too coarse for one input.
  result.cpu.push((webCpu() - cpuBefore) / inputs);
  return result;
}

async function once(build) {
  return withSorvel([file], async (driver) => {
    await driver.wait(async () => driver.executeScript("return performance.getEntriesByName('sorvel:painted').length > 0"), 180_000);
    // Let the rest of the document settle before scrolling.
    await sleep(3000);
    const geometry = await driver.executeScript(recorder, process.env.BENCH_STYLE ?? "");
    if (process.env.BENCH_STYLE) await sleep(2000);
    const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Sorvel$"]).toString().trim().split("\n").pop();
    const pid = Number(execFileSync("xdotool", ["getwindowpid", window]).toString().trim());
    const at = (p) => [String(Math.round(p.x)), String(Math.round(p.y + geometry.bar))];
    const out = {};
    const probe = screenProbe(window, geometry.strip, geometry.bar);
    for (const kind of kinds) {
      if (kind === "key") {
        if (!geometry.text) throw new Error("no plain text in view to click on");
        execFileSync("xdotool", ["mousemove", "--window", window, ...at(geometry.text)]);
        execFileSync("xdotool", ["click", "1"]);
      } else {
        execFileSync("xdotool", ["mousemove", "--window", window, ...at(geometry)]);
      }
      await sleep(300);
      out[kind] = await measure(driver, kind, probe, webProcesses(pid));
    }
    probe.close();
    out.pss = processTree(pid).reduce((sum, p) => sum + pssMiB(p), 0);
    return out;
  }, build.binary);
}

const p90 = (values) => [...values].sort((x, y) => x - y)[Math.floor(values.length * 0.9)] ?? NaN;
const ms = (values) => values.map((t) => t.toFixed(0)).join(", ");
const builds = (process.env.SORVEL_BINS ?? `this build=${sorvelBinary()}`).split(",").map((item) => {
  const at = item.indexOf("=");
  const empty = () => ({ toScreen: [], toStill: [], fromInput: [], toDone: [], gap: [], cpu: [] });
  return { label: item.slice(0, at), binary: item.slice(at + 1), wheel: empty(), key: empty(), pss: [] };
});
try {
  for (let i = 0; i < rounds; i++) {
    for (const build of builds) {
      const r = await once(build);
      for (const kind of kinds) {
        for (const [name, values] of Object.entries(r[kind])) build[kind][name].push(...values);
        console.log(`${build.label}, run ${i + 1}, ${kind}: ${r[kind].toScreen.length}/${inputs} inputs seen; ` +
          `input sent to the screen changed ${ms(r[kind].toScreen)} ms; to the last change ${ms(r[kind].toStill)} ms; time stamp to the next frame ${ms(r[kind].fromInput)} ms; to its end ${ms(r[kind].toDone)} ms; ` +
          `longest gap between frames while moving ${ms(r[kind].gap)} ms; web processes' processor time per input ${r[kind].cpu[0].toFixed(1)} ms`);
      }
      build.pss.push(r.pss);
      console.log(`${build.label}, run ${i + 1}: PSS ${r.pss.toFixed(1)} MiB`);
    }
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}
const names = { wheel: "wheel notch", key: "Page Down/Up" };
for (const b of builds) {
  for (const kind of kinds) {
    const k = b[kind];
    console.log(`${b.label}: ${names[kind]} on a 1.4 M-character document (${k.toScreen.length} inputs): ` +
      `input sent to the screen changed median ${median(k.toScreen).toFixed(0)} ms (90th percentile ${p90(k.toScreen).toFixed(0)} ms); ` +
      `to the last change of the movement median ${median(k.toStill).toFixed(0)} ms (90th ${p90(k.toStill).toFixed(0)} ms); ` +
      `input event's time stamp to the next frame median ${median(k.fromInput).toFixed(0)} ms (90th percentile ${p90(k.fromInput).toFixed(0)} ms); ` +
      `to the end of that frame median ${median(k.toDone).toFixed(0)} ms (90th ${p90(k.toDone).toFixed(0)} ms); ` +
      `longest gap between frames while moving median ${median(k.gap).toFixed(0)} ms (90th ${p90(k.gap).toFixed(0)} ms); ` +
      `web processes' processor time per input, median of the runs ${median(k.cpu).toFixed(1)} ms`);
  }
  console.log(`${b.label}: PSS median ${median(b.pss).toFixed(1)} MiB`);
}
