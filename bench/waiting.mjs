// What the reader sees while the app starts with a file named on the command
// line (a 300-line README in a folder that is no root yet): every state of the
// frame, recorded by a MutationObserver that WebDriver installs the moment a
// session exists, with its time after the page's time origin. Prints each
// run's sequence and, per build, how many runs showed the empty-workspace
// placeholder or the "added the parent folder" note before the document, and
// the medians of when the document and the note appeared. Prints figures only.
//   node bench/waiting.mjs [runs]
// To compare builds in one run, name them in SORVEL_BINS ("label=path,...");
// their runs alternate, so a busy machine weighs on all of them alike.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { median, sleep, sorvelBinary, withSorvel } from "./sorvel-driver.mjs";

const runs = Number(process.argv[2] ?? 5);

const recorder = `
  if (!document.documentElement) return false;
  if (window.__frameLog) return true;
  const log = (window.__frameLog = []);
  const state = () => {
    const parts = [];
    if (document.querySelector(".placeholder")) parts.push("placeholder");
    if (document.querySelector(".pane-main .markdown-body")?.childElementCount) parts.push("document");
    if (document.querySelector(".sorvel-pending")) parts.push("wait mark");
    if (document.querySelector(".notice")) parts.push("note");
    return parts.join("+") || "blank";
  };
  const record = () => {
    const now = state();
    if (log.at(-1)?.state !== now) log.push({ at: Math.round(performance.now()), state: now });
  };
  record();
  new MutationObserver(record).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  return true;`;

function readme() {
  const out = ["# Project", "", "A short description of what the project does and why.", ""];
  for (let s = 0; out.length < 290; s++) {
    out.push(`## Section ${s}`, "", `Some prose with *emphasis*, **strong**, \`code\` and a [link](https://example.com/${s}).`, "");
    out.push("- first point", "- second point with `code`", "- [ ] a task", "");
    out.push("```" + ["sh", "ts", "python", "json"][s % 4], `run --flag ${s}`, "```", "");
  }
  return out.join("\n") + "\n";
}

const base = mkdtempSync(join(tmpdir(), "sorvel-bench-waiting-"));

async function once(binary, n) {
  // A folder of its own each run: the folder is added as a root every time.
  const folder = join(base, `run${n}`);
  mkdirSync(folder);
  const file = join(folder, "README.md");
  writeFileSync(file, readme());
  return withSorvel([file], async (driver) => {
    for (let i = 0; i < 400; i++) {
      try {
        if (await driver.executeScript(recorder)) break;
      } catch {
        // no document yet
      }
      await sleep(5);
    }
    let log = [];
    for (let i = 0; i < 600; i++) {
      log = await driver.executeScript("return window.__frameLog");
      if (log.some((entry) => entry.state.includes("document")) && log.some((entry) => entry.state.includes("note"))) break;
      await sleep(20);
    }
    await sleep(300);
    const marks = await driver.executeScript(
      "return performance.getEntriesByType('mark').filter((m) => m.name.startsWith('sorvel:')).map((m) => m.name.slice(7) + ' ' + Math.round(m.startTime)).join(', ')",
    );
    if (process.env.BENCH_MARKS) console.log(`  marks: ${marks}`);
    return driver.executeScript("return window.__frameLog");
  }, binary);
}

const builds = (process.env.SORVEL_BINS ?? `this build=${sorvelBinary()}`).split(",").map((item) => {
  const at = item.indexOf("=");
  return { label: item.slice(0, at), binary: item.slice(at + 1), results: [] };
});
let n = 0;
try {
  for (let i = 0; i < runs; i++) {
    for (const build of builds) {
      const log = await once(build.binary, n++);
      build.results.push(log);
      console.log(`${build.label}, run ${i + 1}: ` + log.map((entry) => `${entry.state} ${entry.at}`).join(" → ") + " (ms after the page's time origin)");
    }
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}
for (const { label, results } of builds) {
  const firstAt = (log, part) => log.find((entry) => entry.state.split("+").includes(part))?.at;
  const before = (log, part) => {
    const document = firstAt(log, "document");
    return log.some((entry) => entry.state.split("+").includes(part) && (document === undefined || entry.at < document));
  };
  const count = (test) => results.filter(test).length;
  const documentAt = results.map((log) => firstAt(log, "document")).filter((v) => v !== undefined);
  const noteAt = results.map((log) => firstAt(log, "note")).filter((v) => v !== undefined);
  console.log(
    `${label}: of ${results.length} runs, ${count((log) => before(log, "placeholder"))} showed the placeholder and ` +
      `${count((log) => before(log, "note"))} the folder note before the document; ` +
      `document at ${median(documentAt)} ms, note at ${median(noteAt)} ms (medians, after the page's time origin)`,
  );
}
