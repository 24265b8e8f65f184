// Workspace benchmarks in the real app: expanding a root of 500 folders,
// filtering 100 000 files, painting and scrolling 2 000 filter matches, and a
// file shown in both panes rewritten on disk. Prints figures only.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { median, sleep, withSorvel } from "./sorvel-driver.mjs";

const ms = (values) => `median ${median(values).toFixed(0)} ms [${values.map((v) => v.toFixed(0)).join(", ")}]`;

/** A page script that runs `action` and answers the time until `test` holds and a frame has been painted after it. */
const timedInPage = (action, test) => `
  const done = arguments[0];
  const start = performance.now();
  ${action};
  const poll = () => {
    if (!(${test})) return requestAnimationFrame(poll);
    requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - start)));
  };
  poll();
`;

async function waitFor(driver, test, timeout = 120_000) {
  await driver.wait(async () => driver.executeScript(`return !!(${test})`), timeout);
}

/** How many rows the tree holds, drawn or not (long lists draw only what can be seen). */
const treeRows = `(document.querySelector('.tree') ? Math.round(document.querySelector('.tree').getBoundingClientRect().height / 26) : -1)`;

const base = mkdtempSync(join(tmpdir(), "sorvel-bench-workspace-"));
try {
  // ── A root of 500 folders, each with one Markdown file ──────────────────────
  {
    const root = join(base, "wide");
    for (let i = 0; i < 500; i++) {
      mkdirSync(join(root, `folder-${String(i).padStart(3, "0")}`), { recursive: true });
      writeFileSync(join(root, `folder-${String(i).padStart(3, "0")}`, "note.md"), "# note\n");
    }
    writeFileSync(join(root, "index.md"), "# index\n");
    await withSorvel([join(root, "index.md")], async (driver) => {
      const rootRow = `document.querySelector('.root-row')`;
      await waitFor(driver, `${treeRows} === 502`);
      const times = [];
      for (let i = 0; i < 5; i++) {
        // Collapse, then time the expansion: listing, 500 rows, painted.
        await driver.executeScript(`${rootRow}.click()`);
        await waitFor(driver, `${treeRows} === 1`);
        await sleep(200);
        times.push(
          await driver.executeAsyncScript(timedInPage(`document.querySelector('.root-row').click()`, `${treeRows} === 502`)),
        );
      }
      console.log(`expand a root of 500 folders: click → tree of 502 rows painted: ${ms(times)}`);
      const all = [];
      for (let i = 0; i < 3; i++) {
        await driver.executeScript(`document.querySelector('[title="Collapse all folders"]').click()`);
        await sleep(200);
        all.push(
          await driver.executeAsyncScript(timedInPage(`document.querySelector('[title="Expand all folders"]').click()`, `!document.querySelector('[title="Expand all folders"]').disabled && ${treeRows} === 651`)),
        );
      }
      console.log(`expand all over 501 folders (150 listings): click → painted: ${ms(all)}`);
    });
  }

  // ── 100 000 files: filtering, 2 000 matches, scrolling them ──────────────────
  {
    const root = join(base, "many");
    const started = Date.now();
    for (let d = 0; d < 500; d++) {
      const dir = join(root, `d${d}`);
      mkdirSync(dir, { recursive: true });
      for (let f = 0; f < 200; f++) writeFileSync(join(dir, `note-${d}-${f}.md`), "");
    }
    writeFileSync(join(root, "needle-only-here.md"), "# needle\n");
    console.log(`(made 100 001 files in ${((Date.now() - started) / 1000).toFixed(1)} s)`);
    await withSorvel([join(root, "needle-only-here.md")], async (driver) => {
      await waitFor(driver, `${treeRows} === 502`);
      const type = (text) => `
        const input = document.querySelector('.tree-filter');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(text)});
        input.dispatchEvent(new Event('input', { bubbles: true }));`;
      const clear = async () => {
        await driver.executeScript(type(""));
        await waitFor(driver, `document.querySelector('.root-row')`);
        await sleep(300);
      };
      const one = [];
      for (let i = 0; i < 5; i++) {
        await clear();
        one.push(
          await driver.executeAsyncScript(timedInPage(type("needle-only"), `document.querySelectorAll('.tree .file-row').length === 1`)),
        );
      }
      console.log(`filter 100 001 files to 1 match: keystroke → result painted: ${ms(one)} (200 ms of it is the debounce)`);
      const many = [];
      for (let i = 0; i < 5; i++) {
        await clear();
        many.push(
          await driver.executeAsyncScript(timedInPage(type("note-"), `document.querySelector('.match-count') && ${treeRows} === 2000`)),
        );
      }
      console.log(`filter 100 001 files to 2 000 matches: keystroke → list of 2 000 rows painted: ${ms(many)} (200 ms debounce included)`);
      // Scroll the 2 000 rows from top to bottom, 60 px a frame, and time the frames.
      const frames = await driver.executeAsyncScript(`
        const done = arguments[0];
        const box = document.querySelector('.sidebar-scroll');
        box.scrollTop = 0;
        const deltas = [];
        let last = null;
        const step = (now) => {
          if (last !== null) deltas.push(now - last);
          last = now;
          if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) return done(deltas);
          box.scrollTop += 60;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      `);
      const sorted = [...frames].sort((a, b) => a - b);
      const p95 = sorted[Math.floor(sorted.length * 0.95)];
      console.log(
        `scroll 2 000 matches, 60 px a frame: ${frames.length} frames, median ${median(frames).toFixed(1)} ms, ` +
          `95th ${p95.toFixed(1)} ms, worst ${sorted.at(-1).toFixed(1)} ms, ${frames.filter((f) => f > 16.7).length} over 16.7 ms`,
      );
    });
  }

  // ── A file open in both panes rewritten on disk ─────────────────────────────
  {
    const dir = join(base, "both");
    mkdirSync(dir);
    const file = join(dir, "doc.md");
    const text = Array.from({ length: 300 }, (_, i) => `## Part ${i}\n\nParagraph ${i} ${"lorem ipsum ".repeat(10)}\n`).join("\n");
    writeFileSync(file, text);
    await withSorvel([file], async (driver) => {
      await waitFor(driver, `performance.getEntriesByName('sorvel:painted').length > 0`);
      await driver.executeScript(`document.querySelector('[title="Show this file in the right pane, side by side"]').click()`);
      await waitFor(driver, `document.querySelectorAll('.markdown-scroller').length === 2`);
      await sleep(500);
      await driver.executeScript(`
        const [main, right] = document.querySelectorAll('.markdown-scroller');
        main.scrollTop = 3000; right.scrollTop = 9000;`);
      await sleep(500);
      const times = [];
      for (let i = 0; i < 5; i++) {
        const before = await driver.executeScript("return performance.getEntriesByName('sorvel:painted').length");
        const written = performance.timeOrigin + performance.now();
        writeFileSync(file, `${text}\nEdit ${i}.\n`);
        let painted = null;
        for (let k = 0; k < 1000 && painted === null; k++) {
          await sleep(10);
          painted = await driver.executeScript(
            `const all = performance.getEntriesByName('sorvel:painted');
             return all.length >= arguments[0] + 2 ? performance.timeOrigin + all[all.length - 1].startTime : null;`,
            before,
          );
        }
        times.push(painted - written);
        await sleep(500);
      }
      console.log(`a 300-section file open in both panes: write → both re-rendered at their places: ${ms(times)} (200 ms of it is the watcher's debounce)`);
    });
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}
