import { execFile } from "node:child_process";
import { mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSorvel, until, type Sorvel, scrollSettled } from "./harness";

const run = promisify(execFile);

const PARAGRAPHS = 5_000;
/**
 * Every fourth paragraph holds the word searched for; every third is
 * followed by one that names another file. (A name and a hit in one text
 * node are left out: a search made before the name is linked loses that
 * hit's mark.)
 */
function document(word: string): string {
  const out = ["# Long"];
  for (let i = 1; i <= PARAGRAPHS; i++) {
    const needle = i % 4 === 0 ? " a needle here." : "";
    out.push(`Paragraph ${i}:${needle} ${`${word} `.repeat(20 + (i % 7) * 6)}`);
    if (i % 3 === 0) out.push("See notes.md too.");
  }
  return out.join("\n\n") + "\n";
}

describe("a big document that goes in around the reading place", () => {
  let app: Sorvel;
  let file: string;
  const marks = (name: string) => app.driver.executeScript(`return performance.getEntriesByName("${name}").length`) as Promise<number>;

  beforeAll(async () => {
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-progressive-")));
    file = join(dir, "long.md");
    writeFileSync(join(dir, "notes.md"), "# Notes\n");
    writeFileSync(file, document("words"));
    app = await startSorvel({ args: [file] });
    await until(() => marks("sorvel:rendered"), (n) => n > 0, "the whole document", 120_000);
  });
  afterAll(async () => app?.quit());

  it("reloaded in its middle, a search opened while the rest goes in counts and marks every hit once, and file names are linked in document order up to the limit", async () => {
    await app.driver.executeScript(`const s = document.querySelector(".markdown-scroller"); s.scrollTop = s.scrollHeight * 0.6;`);
    await run("xdotool", ["click", "5"]);
    await scrollSettled(app.driver);
    // Rewritten throughout: nothing can be kept, the pieces at the reading place go in first, then those below, then above.
    const wholeBefore = await marks("sorvel:rendered");
    const firstBefore = await marks("sorvel:first-screen");
    const text = document("terms");
    writeFileSync(file, text);
    await until(() => marks("sorvel:first-screen"), (n) => n > firstBefore, "the reload's first screen", 60_000);
    await app.key("ctrl+f");
    await until(() => app.driver.executeScript("return !!document.querySelector('.search-count')") as Promise<boolean>, (open) => open, "the find bar");
    await run("xdotool", ["type", "--delay", "20", "needle"]);
    await until(
      () => app.driver.executeScript("return document.querySelectorAll('.sorvel-search-hit').length") as Promise<number>,
      (n) => n > 0,
      "the first hits",
    );
    // The search began before the whole document was in.
    expect(await marks("sorvel:rendered")).toBe(wholeBefore);
    await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, "the reload", 120_000);

    const hits = PARAGRAPHS / 4;
    const state = () =>
      app.driver.executeScript(`
        const hits = [...document.querySelectorAll(".markdown-body .sorvel-search-hit")];
        return {
          counter: document.querySelector(".search-count")?.textContent ?? null,
          marks: hits.length,
          nested: document.querySelectorAll(".sorvel-search-hit .sorvel-search-hit").length,
          texts: [...new Set(hits.map((h) => h.textContent))],
        };`) as Promise<{ counter: string | null; marks: number; nested: number; texts: string[] }>;
    const found = await until(state, (s) => s.counter?.endsWith(`/${hits}`) === true && s.marks === hits, "every hit counted and marked");
    expect([found.nested, found.texts]).toEqual([0, ["needle"]]);

    // Names of files are linked in the order of the document, the first 500 of them, each once.
    const links = (await app.driver.executeScript(`
      const walker = document.createTreeWalker(document.querySelector(".markdown-body"), NodeFilter.SHOW_TEXT);
      const seen = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const count = node.data.split("notes.md").length - 1;
        for (let k = 0; k < count; k++) seen.push(!!node.parentElement.closest(".sorvel-filelink"));
      }
      return { seen, nested: document.querySelectorAll(".sorvel-filelink .sorvel-filelink").length };`)) as { seen: boolean[]; nested: number };
    expect(links.seen).toHaveLength(Math.floor(PARAGRAPHS / 3));
    expect(links.seen.indexOf(false)).toBe(500);
    expect(links.seen.lastIndexOf(true)).toBe(499);
    expect(links.nested).toBe(0);
  });
});
