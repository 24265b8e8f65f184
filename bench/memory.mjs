// Memory after a big document, in the real app under Xvfb: the 1.4 M-character
// benchmark document and a README are named on the command line; the big one
// is shown first, then the README, and the PSS of the whole process tree (web
// processes included) is read with the big document shown and again a while
// after the README took its place (long enough for the page to let the parse
// worker go). Then the big document is shown again, at the place in its
// middle where it was read, and the time from the click to its first screen
// painted is printed: what a new worker costs. Then a tool rewrites every
// line of the big document BENCH_REWRITES times (4), and the PSS is read
// after each: what replaced documents leave behind.
// Prints figures only.
//   node bench/memory.mjs
// To compare builds in one run, name them in SORVEL_BINS ("label=path,...").
// BENCH_WAIT_MS sets the wait after the switch (default 75 000 ms).
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { benchmarkDocument } from "./documents.mjs";
import { processTree, pssMiB, sleep, sorvelBinary, withSorvel } from "./sorvel-driver.mjs";

const wait = Number(process.env.BENCH_WAIT_MS ?? 75_000);
const rewrites = Number(process.env.BENCH_REWRITES ?? 4);
const builds = process.env.SORVEL_BINS
  ? process.env.SORVEL_BINS.split(",").map((item) => [item.slice(0, item.indexOf("=")), resolve(item.slice(item.indexOf("=") + 1))])
  : [["this build", sorvelBinary()]];

/** PSS in MiB of the app whose window is shown, its web processes included. */
function appPssMiB() {
  const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Sorvel$"]).toString().trim().split("\n").pop();
  const pid = Number(execFileSync("xdotool", ["getwindowpid", window]).toString().trim());
  return processTree(pid).reduce((sum, p) => sum + pssMiB(p), 0);
}

const base = mkdtempSync(join(tmpdir(), "sorvel-bench-memory-"));
try {
  const big = join(base, "big.md");
  const readme = join(base, "README.md");
  const bigText = benchmarkDocument(1_400_000);
  writeFileSync(readme, benchmarkDocument(9_000));
  for (const [label, binary] of builds) {
    writeFileSync(big, bigText);
    await withSorvel(
      [big, readme],
      async (driver) => {
        const count = (name) => driver.executeScript(`return performance.getEntriesByName("${name}").length`);
        const show = (name) =>
          driver.executeScript(
            `window.__benchClick = performance.now(); [...document.querySelectorAll(".open-row")].find((row) => row.textContent.includes(${JSON.stringify(name)})).click();`,
          );
        while ((await count("sorvel:rendered")) < 1) await sleep(200);
        // Read in its middle: shown again, it comes back there, from the worker's first pieces.
        await driver.executeScript(`const s = document.querySelector(".markdown-scroller"); s.scrollTop = s.scrollHeight / 2;`);
        await sleep(3000);
        const shown = appPssMiB();
        await show("README");
        await sleep(wait);
        const after = appPssMiB();
        const firstBefore = await count("sorvel:first-painted");
        await show("big");
        while ((await count("sorvel:first-painted")) <= firstBefore) await sleep(50);
        const back = await driver.executeScript(`return performance.getEntriesByName("sorvel:first-painted").at(-1).startTime - window.__benchClick`);
        // A tool rewrites the shown document throughout, again and again:
        // what replaced documents leave behind adds up here.
        const rewritten = [];
        for (let round = 0; round < rewrites; round++) {
          const before = await count("sorvel:rendered");
          writeFileSync(big, bigText.replace(/ords/g, `ords${round}`));
          while ((await count("sorvel:rendered")) <= before) await sleep(200);
          await sleep(5000);
          rewritten.push(appPssMiB().toFixed(0));
        }
        console.log(
          `${label}: PSS with the 1.4 M-character document shown ${shown.toFixed(0)} MiB; ${(wait / 1000).toFixed(0)} s after a README took its place ${after.toFixed(0)} MiB; ` +
            `the big document shown again: click → first screen painted ${back.toFixed(0)} ms; ` +
            `PSS after each of ${rewrites} rewrites of every line ${rewritten.join(", ")} MiB`,
        );
      },
      binary,
    );
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}
