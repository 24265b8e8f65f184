import { execFile } from "node:child_process";
import { mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sleep, startSorvel, until, type Sorvel, scrollSettled } from "./harness";

const run = promisify(execFile);

/** Lines of a log, one in 1000 with the word "needle", and a few very long ones. */
function logText(chars: number): string {
  const lines: string[] = [];
  let length = 0;
  for (let i = 0; length <= chars; i++) {
    let line = `line ${String(i).padStart(6, "0")} ${i % 1000 === 500 ? "needle " : ""}INFO request handled in ${i % 97} ms`;
    if (i % 5000 === 1234) line += " payload=" + "[0123456789abcdef]".repeat(2000);
    line += i % 3 === 0 ? "\r\n" : "\n";
    lines.push(line);
    length += line.length;
  }
  return lines.join("");
}

/** The block at the top edge of the view, how far it is cut off, and the line of text there. */
const topPlace = `
  const scroller = document.querySelector(".markdown-scroller");
  const box = scroller.getBoundingClientRect();
  const blocks = [...document.querySelectorAll("pre.sorvel-plain > [data-source-line]")];
  const block = blocks.find((b) => b.getBoundingClientRect().bottom > box.top + 1);
  const range = document.caretRangeFromPoint(box.left + 60, box.top + 4);
  const node = range?.startContainer;
  const text = node?.nodeType === Node.TEXT_NODE ? node.data : "";
  const start = text.lastIndexOf("\\n", range.startOffset - 1) + 1;
  return block ? {
    line: block.getAttribute("data-source-line"),
    cut: Math.round(box.top - block.getBoundingClientRect().top),
    text: text.slice(start, start + 11),
  } : null;`;

describe("a file above the plain-text threshold", () => {
  let app: Sorvel;
  let file: string;
  let text: string;
  const scrollTop = () =>
    app.driver.executeScript(`return document.querySelector(".markdown-scroller").scrollTop`) as Promise<number>;
  const place = () => app.driver.executeScript(topPlace) as Promise<{ line: string; cut: number; text: string } | null>;
  const reloads = () => app.driver.executeScript("return window.__reloads") as Promise<number>;

  const settled = () => scrollSettled(app.driver);

  beforeAll(async () => {
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-plain-")));
    file = join(dir, "huge.md");
    text = logText(1_500_000);
    writeFileSync(file, text);
    app = await startSorvel({ args: [file] });
    await until(() => app.driver.executeScript("return !!document.querySelector('.markdown-body > pre.sorvel-plain')") as Promise<boolean>, (ok) => ok, "the plain text", 60_000);
    await app.driver.executeScript(`
      window.__reloads = 0;
      new PerformanceObserver((list) => { window.__reloads += list.getEntriesByName("sorvel:rendered").length; })
        .observe({ entryTypes: ["mark"] });`);
  }, 120_000);
  afterAll(async () => app?.quit());

  it("shows the banner and the whole text unparsed, one pre of line blocks that copies as the file's text", async () => {
    expect(text.length).toBeGreaterThan(1_500_000);
    expect(text.length).toBeLessThan(1_600_000);
    const shown = (await app.driver.executeScript(`
      const body = document.querySelector(".markdown-body");
      const pre = body.querySelector(":scope > pre.sorvel-plain");
      // A selection from the middle of one block to the middle of a later one reads as the text between.
      const blocks = pre.children;
      const a = blocks[3].querySelector(".sorvel-plain-lines").firstChild;
      const b = blocks[6].querySelector(".sorvel-plain-lines").firstChild;
      getSelection().setBaseAndExtent(a, 100, b, 50);
      const selected = getSelection().toString();
      getSelection().removeAllRanges();
      return {
        banner: document.querySelector(".plain-banner")?.textContent,
        children: body.children.length,
        blocks: blocks.length,
        equal: pre.textContent === arguments[0],
        headings: body.querySelectorAll("h1, h2, a, p").length,
        selected,
        selectionStart: blocks[0].textContent.length + blocks[1].textContent.length + blocks[2].textContent.length + 100,
        selectionEnd: [...blocks].slice(0, 6).reduce((n, el) => n + el.textContent.length, 0) + 50,
      };`, text)) as Record<string, unknown>;
    expect(shown.banner).toBe("Large file — showing plain text (GFM-style rendering skipped)");
    expect([shown.children, shown.equal, shown.headings]).toEqual([1, true, 0]);
    expect(shown.blocks).toBeGreaterThan(10);
    const expected = text.slice(shown.selectionStart as number, shown.selectionEnd as number);
    // Exactly the file's text: no line break added at block edges, "\r\n" kept,
    // and the blocks in between (out of sight, not laid out) included.
    expect((shown.selected as string).length).toBe(expected.length);
    expect(shown.selected === expected).toBe(true);
  });

  it("scrolls with the wheel and keeps the text at the top edge through reloads", async () => {
    const id = await app.windowId();
    await run("xdotool", ["windowfocus", "--sync", id]);
    await run("xdotool", ["mousemove", "--window", id, "600", "450"]);
    // Deep into the file first (from script), then real wheel input from there.
    await app.driver.executeScript(`document.querySelector(".markdown-scroller").scrollTop = arguments[0]`, 200_000);
    await sleep(300);
    for (let round = 0; round < 3; round++) {
      const startedAt = await scrollTop();
      await run("xdotool", ["click", "--repeat", String(4 + round * 3), "--delay", "40", "5"]);
      await settled();
      expect(await scrollTop(), `wheel ${round}`).toBeGreaterThan(startedAt);
      const before = await place();
      expect(before?.text).toMatch(/^line \d{6}$/);

      const count = await reloads();
      text += `line appended ${round}\n`;
      writeFileSync(file, text);
      await until(reloads, (n) => n > count, "the reload", 30_000);
      await sleep(300);
      expect(await place(), `after reload ${round}`).toEqual(before);
    }
  });

  it("finds hits over the whole file", async () => {
    await app.key("ctrl+f");
    await until(() => app.driver.executeScript("return !!document.querySelector('.search-bar input')") as Promise<boolean>, (ok) => ok, "the find bar");
    await app.driver.executeScript("document.querySelector('.search-bar input').focus()");
    await app.driver.switchTo().activeElement().sendKeys("NEEDLE");
    const expected = text.split("needle").length - 1;
    const counter = await until(
      () => app.driver.executeScript("return document.querySelector('.search-count')?.textContent ?? ''") as Promise<string>,
      (c) => c.includes("/"),
      "the hits",
      30_000,
    );
    expect(counter).toBe(`1/${expected}`);
    const lines = (await app.driver.executeScript(`
      return [...document.querySelectorAll(".sorvel-search-hit")].map((m) => m.parentElement.closest("[data-source-line]").getAttribute("data-source-line-end"));`)) as string[];
    const total = text.split("\n").length;
    expect(lines).toHaveLength(expected);
    // Hits in the first and in the last thousand lines alike.
    expect(Number(lines[0])).toBeLessThan(1500);
    expect(Number(lines[lines.length - 1])).toBeGreaterThan(total - 1500);
  });
});
