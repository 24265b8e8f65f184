// Reading-aid benchmarks in the real app: the time from another process's
// write to the re-rendered document (restored at its place), for a 300-line
// and a 1 MB document; and marking 2000 find hits in a 1.4 M-character
// document. Prints figures only.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { median, sleep, withSorvel } from "./sorvel-driver.mjs";

function documentOf(chars) {
  const parts = ["# Reading benchmark"];
  for (let i = 0; parts.join("\n\n").length < chars; i++) {
    parts.push(`## Part ${i}`, `A paragraph with the word needle and more words to fill the line ${i}. ${"lorem ipsum ".repeat(8)}`);
  }
  return parts.join("\n\n").slice(0, chars) + "\n";
}

async function reloadLatency(name, text) {
  const base = mkdtempSync(join(tmpdir(), "sorvel-bench-reading-"));
  const file = join(base, "doc.md");
  writeFileSync(file, text);
  try {
    await withSorvel([file], async (driver) => {
      await driver.wait(async () => driver.executeScript("return performance.getEntriesByName('sorvel:painted').length > 0"), 60_000);
      await driver.executeScript(`document.querySelector(".markdown-scroller").scrollTop = 2000`);
      const times = [];
      for (let i = 0; i < 5; i++) {
        const before = await driver.executeScript("return performance.getEntriesByName('sorvel:painted').length");
        const written = performance.timeOrigin + performance.now();
        writeFileSync(file, text + `\nEdit ${i}.\n`);
        let painted;
        for (let k = 0; k < 600 && !painted; k++) {
          await sleep(10);
          painted = await driver.executeScript(
            `const all = performance.getEntriesByName('sorvel:painted');
             return all.length > arguments[0] ? performance.timeOrigin + all[all.length - 1].startTime : null;`,
            before,
          );
        }
        times.push(painted - written);
        await sleep(400);
      }
      console.log(`reload, ${name}: write → re-rendered and restored, next frame: median ${median(times).toFixed(0)} ms ` +
        `[${times.map((t) => t.toFixed(0)).join(", ")}] (200 ms of it is the watcher's debounce)`);
    });
  } finally {
    rmSync(base, { recursive: true, force: true });
  }
}

await reloadLatency("300-line document", documentOf(25_000));
await reloadLatency("1 MB document", documentOf(1_000_000));

{
  const base = mkdtempSync(join(tmpdir(), "sorvel-bench-find-"));
  const file = join(base, "big.md");
  writeFileSync(file, documentOf(1_400_000));
  try {
    await withSorvel([file], async (driver) => {
      await driver.wait(async () => driver.executeScript("return performance.getEntriesByName('sorvel:painted').length > 0"), 120_000);
      const ms = await driver.executeAsyncScript(`
        const done = arguments[0];
        window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true }));
        requestAnimationFrame(() => {
          const input = document.querySelector(".search-bar input");
          const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
          const start = performance.now();
          setter.call(input, "needle");
          input.dispatchEvent(new Event("input", { bubbles: true }));
          const wait = () => document.querySelectorAll(".sorvel-search-hit").length >= 2000
            ? done(performance.now() - start) : requestAnimationFrame(wait);
          wait();
        });`);
      const hits = await driver.executeScript("return document.querySelectorAll('.sorvel-search-hit').length");
      console.log(`find in a 1.4 M-character document: ${hits} marks in ${ms.toFixed(0)} ms (typing to marks shown)`);
    });
  } finally {
    rmSync(base, { recursive: true, force: true });
  }
}
