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
 * Every third paragraph names another file, and the search is for a word
 * in that name: a search that reached such text before its name is linked
 * would split the name or lose the hit.
 */
function document(word: string, paragraphs = PARAGRAPHS): string {
  const out = ["# Long"];
  for (let i = 1; i <= paragraphs; i++) {
    const needle = i % 4 === 0 ? " a needle here." : "";
    const name = i % 3 === 0 ? " See notes.md too." : "";
    out.push(`Paragraph ${i}:${needle}${name} ${`${word} `.repeat(20 + (i % 7) * 6)}`);
  }
  return out.join("\n\n") + "\n";
}

let rewrites = 0;
/**
 * The word of a text rewritten throughout, always of the same length and
 * never the one before: a rewrite that happened to give the file its text
 * again would change nothing, and nothing would reload.
 */
const rewrittenWord = (letter: string) => `${letter}${++rewrites % 10}ords`;

/** The number of the paragraph at the pane's top edge, as a script expression. */
const TOP_PARAGRAPH = `(() => {
  const edge = document.querySelector(".markdown-scroller").getBoundingClientRect().top;
  for (const p of document.querySelectorAll(".markdown-body > p")) {
    if (p.getBoundingClientRect().bottom > edge) return Number(/^Paragraph (\\d+)/.exec(p.textContent)?.[1] ?? -1);
  }
  return -1;
})()`;

/** How many times the page has set the User Timing mark `name`. */
const markCount = (app: Sorvel, name: string) =>
  app.driver.executeScript(`return performance.getEntriesByName("${name}").length`) as Promise<number>;

/** Starts the app on `text` as "long.md" in a new folder (with `beside` files next to it), once it is rendered whole. */
async function openLong(prefix: string, text: string, beside: Record<string, string> = {}): Promise<{ app: Sorvel; file: string }> {
  const dir = realpathSync(mkdtempSync(join(tmpdir(), prefix)));
  const file = join(dir, "long.md");
  for (const [name, content] of Object.entries(beside)) writeFileSync(join(dir, name), content);
  writeFileSync(file, text);
  const app = await startSorvel({ args: [file] });
  await until(() => markCount(app, "sorvel:rendered"), (n) => n > 0, "the whole document", 120_000);
  return { app, file };
}

describe("a big document that goes in around the reading place", () => {
  let app: Sorvel;
  let file: string;
  const marks = (name: string) => markCount(app, name);
  /**
   * The old text stands in for well under a second, too short to aim real
   * wheel turns at: the view is scrolled by `by` pixels the moment it begins
   * to, and the paragraph then at the top is noted (`scrolledToParagraph`).
   */
  const scrollWhenStandingIn = (by: number) =>
    app.driver.executeScript(`
      window.__scrolledTo = null;
      const body = document.querySelector(".markdown-body");
      new MutationObserver((records, observer) => {
        if (!body.querySelector(".sorvel-gap")) return;
        observer.disconnect();
        document.querySelector(".markdown-scroller").scrollTop += ${by};
        window.__scrolledTo = ${TOP_PARAGRAPH};
      }).observe(body, { childList: true });`);
  const scrolledToParagraph = async () => {
    const at = (await app.driver.executeScript("return window.__scrolledTo;")) as number | null;
    expect(at, "the scroll made while the old text stood in").not.toBeNull();
    return at!;
  };

  beforeAll(async () => {
    ({ app, file } = await openLong("sorvel-progressive-", document("words"), { "notes.md": "# Notes\n" }));
  });
  afterAll(async () => app?.quit());

  it("reloaded in its middle, a search opened while the rest goes in counts and marks every hit once, and file names are linked in document order up to the limit", async () => {
    await app.driver.executeScript(`const s = document.querySelector(".markdown-scroller"); s.scrollTop = s.scrollHeight * 0.2;`);
    await run("xdotool", ["click", "5"]);
    await scrollSettled(app.driver);
    // Rewritten throughout: nothing can be kept, the pieces at the reading place go in first, then those below, then above.
    const wholeBefore = await marks("sorvel:rendered");
    const firstBefore = await marks("sorvel:first-screen");
    const text = document("terms");
    writeFileSync(file, text);
    await until(() => marks("sorvel:first-screen"), (n) => n > firstBefore, "the reload's first screen", 60_000);
    await app.key("ctrl+f");
    // Typed keys go to the field only once it has focus, a moment after the bar shows.
    await until(
      () => app.driver.executeScript("return document.activeElement?.closest('.search-bar') != null") as Promise<boolean>,
      (focused) => focused,
      "the find field",
    );
    await run("xdotool", ["type", "--delay", "20", "notes"]);
    await until(
      () => app.driver.executeScript("return document.querySelectorAll('.sorvel-search-hit').length") as Promise<number>,
      (n) => n > 0,
      "the first hits",
    );
    // The search began before the whole document was in.
    expect(await marks("sorvel:rendered")).toBe(wholeBefore);
    await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, "the reload", 120_000);

    // Inside every name: a mark made before the name is linked would split it.
    const hits = Math.floor(PARAGRAPHS / 3);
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
    expect([found.nested, found.texts]).toEqual([0, ["notes"]]);

    // Names of files are linked in the order of the document, the first 500 of them, each once and whole.
    const links = (await app.driver.executeScript(`
      const seen = [];
      for (const p of document.querySelectorAll(".markdown-body p")) {
        if (!p.textContent.includes("notes.md")) continue;
        const link = p.querySelector(".sorvel-filelink");
        seen.push(link !== null && link.textContent === "notes.md");
      }
      return { seen, nested: document.querySelectorAll(".sorvel-filelink .sorvel-filelink").length };`)) as { seen: boolean[]; nested: number };
    expect(links.seen).toHaveLength(Math.floor(PARAGRAPHS / 3));
    expect(links.seen.indexOf(false)).toBe(500);
    expect(links.seen.lastIndexOf(true)).toBe(499);
    expect(links.nested).toBe(0);
  });

  it("rewritten throughout while read in its middle, keeps the text at the top edge while the rest goes in, and ends where the whole's fraction puts it", async () => {
    await app.key("Escape");
    await app.driver.executeScript(`const s = document.querySelector(".markdown-scroller"); s.scrollTop = s.scrollHeight * 0.4;`);
    await run("xdotool", ["click", "5"]);
    await scrollSettled(app.driver);
    // The paragraph at the top edge, by its number.
    const top = () =>
      app.driver.executeScript(`
        const edge = document.querySelector(".markdown-scroller").getBoundingClientRect().top;
        for (const p of document.querySelectorAll(".markdown-body > p")) {
          if (p.getBoundingClientRect().bottom > edge) return Number(/^Paragraph (\\d+)/.exec(p.textContent)?.[1] ?? -1);
        }
        return -1;`) as Promise<number>;
    const reading = await top();
    expect(reading).toBeGreaterThan(1000);
    const wholeBefore = await marks("sorvel:rendered");
    const firstBefore = await marks("sorvel:first-screen");
    // Every line is rewritten, the reader's too: only the fraction carries over.
    writeFileSync(file, document(rewrittenWord("w")));
    await until(() => marks("sorvel:first-screen"), (n) => n > firstBefore, "the reload's first screen", 60_000);
    const seen: number[] = [];
    for (;;) {
      // The mark is read after the sample: a sample the whole may have come before belongs to the end.
      const at = await top();
      if ((await marks("sorvel:rendered")) !== wholeBefore) break;
      seen.push(at);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await scrollSettled(app.driver);
    const end = await top();
    // While it went in, the view stood still near the reader's place...
    expect(Math.max(...seen) - Math.min(...seen)).toBeLessThanOrEqual(1);
    expect(Math.abs(seen[0]! - reading)).toBeLessThanOrEqual(50);
    // ...and the whole document put it back on it.
    expect(Math.abs(end - reading)).toBeLessThanOrEqual(2);
    expect(seen.length).toBeGreaterThan(3);
  });

  it.each([
    ["at its top", 0, false],
    ["in its middle", 0.6, true],
  ])("rewritten throughout while read %s, shows the old text exactly where it was until the new text is in place", async (_where, fraction, wheel) => {
    await app.key("Escape");
    await app.driver.executeScript(`const s = document.querySelector(".markdown-scroller"); s.scrollTop = s.scrollHeight * ${fraction};`);
    if (wheel) await run("xdotool", ["click", "5"]);
    await scrollSettled(app.driver);
    // The paragraph at the top edge, by its number, and how far its top is from the edge.
    const edge = `(() => {
      const edge = document.querySelector(".markdown-scroller").getBoundingClientRect().top;
      for (const p of document.querySelectorAll(".markdown-body > p")) {
        const rect = p.getBoundingClientRect();
        if (rect.bottom > edge) return [Number(/^Paragraph (\\d+)/.exec(p.textContent)?.[1] ?? -1), rect.top - edge];
      }
      return null;
    })()`;
    const reading = (await app.driver.executeScript(`return ${edge};`)) as [number, number];
    expect(reading[0]).toBeGreaterThan(wheel ? 2000 : 0);
    // What the reader saw once the old document had left the page but for the screen.
    await app.driver.executeScript(`
      window.__seenWhileParsed = null;
      const body = document.querySelector(".markdown-body");
      new MutationObserver((records, observer) => {
        if (!body.querySelector(".sorvel-gap")) return;
        window.__seenWhileParsed = { edge: ${edge}, blocks: body.children.length };
        observer.disconnect();
      }).observe(body, { childList: true });`);
    const firstBefore = await marks("sorvel:first-screen");
    const wholeBefore = await marks("sorvel:rendered");
    writeFileSync(file, document(rewrittenWord("v")));
    await until(() => marks("sorvel:first-screen"), (n) => n > firstBefore, "the reload's first screen", 60_000);
    const seen = (await app.driver.executeScript("return window.__seenWhileParsed;")) as { edge: [number, number]; blocks: number } | null;
    expect(seen).not.toBeNull();
    expect(seen!.blocks).toBeLessThan(PARAGRAPHS / 10);
    expect(seen!.edge[0]).toBe(reading[0]);
    expect(Math.abs(seen!.edge[1] - reading[1])).toBeLessThanOrEqual(1);
    await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, "the whole", 120_000);
    expect(await app.driver.executeScript(`return document.querySelectorAll(".markdown-body .sorvel-gap").length`)).toBe(0);
  });

  it("rewritten throughout while read in its middle, keeps the place the reader scrolled to on the old text while the new one was parsed", async () => {
    await app.key("Escape");
    await app.driver.executeScript(`const s = document.querySelector(".markdown-scroller"); s.scrollTop = s.scrollHeight * 0.3;`);
    await run("xdotool", ["click", "5"]);
    await scrollSettled(app.driver);
    const reading = (await app.driver.executeScript(`return ${TOP_PARAGRAPH};`)) as number;
    await scrollWhenStandingIn(500);
    const wholeBefore = await marks("sorvel:rendered");
    writeFileSync(file, document(rewrittenWord("u")));
    await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, "the whole", 120_000);
    await scrollSettled(app.driver);
    const scrolledTo = await scrolledToParagraph();
    expect(scrolledTo - reading).toBeGreaterThanOrEqual(4);
    // The new text, once whole, shows the reader there (by its fraction: every line was rewritten).
    const end = (await app.driver.executeScript(`return ${TOP_PARAGRAPH};`)) as number;
    expect(Math.abs(end - scrolledTo)).toBeLessThanOrEqual(2);
  });

  it.each([
    ["down over the blocks below, is kept", 500, true],
    ["up over the blocks above, where the first pieces do not reach, is let go", -600, false],
  ])("rewritten above the reading place while read, a scroll made meanwhile %s", async (_case, by, kept) => {
    await app.key("Escape");
    const base = document("base");
    let wholeBefore = await marks("sorvel:rendered");
    writeFileSync(file, base);
    await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, "the base text", 120_000);
    await app.driver.executeScript(`const s = document.querySelector(".markdown-scroller"); s.scrollTop = s.scrollHeight * 0.8;`);
    await run("xdotool", ["click", "5"]);
    await scrollSettled(app.driver);
    const reading = (await app.driver.executeScript(`return ${TOP_PARAGRAPH};`)) as number;
    await scrollWhenStandingIn(by);
    // The first three fifths rewritten (words of the same length): the reader's paragraph keeps its line.
    const above = document("edit").split("\n\n");
    const edited = above.slice(0, 3001).concat(base.split("\n\n").slice(3001)).join("\n\n");
    wholeBefore = await marks("sorvel:rendered");
    writeFileSync(file, edited);
    await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, "the edit", 120_000);
    await scrollSettled(app.driver);
    const scrolledTo = await scrolledToParagraph();
    expect(Math.abs(scrolledTo - reading)).toBeGreaterThanOrEqual(4);
    const end = (await app.driver.executeScript(`return ${TOP_PARAGRAPH};`)) as number;
    expect(end).toBe(kept ? scrolledTo : reading);

    // What the session keeps is where the reader is: the next reload, with no scroll, stays there.
    wholeBefore = await marks("sorvel:rendered");
    writeFileSync(file, document("more"));
    await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, "the next reload", 120_000);
    await scrollSettled(app.driver);
    const after = (await app.driver.executeScript(`return ${TOP_PARAGRAPH};`)) as number;
    expect(Math.abs(after - end)).toBeLessThanOrEqual(1);
  });
});

describe("a big document of too few blocks to stand in for itself", () => {
  let app: Sorvel;
  let file: string;
  const marks = (name: string) => markCount(app, name);
  // Over the size rendered in one pass, under the number of blocks that stand in.
  const COUNT = 1_200;

  beforeAll(async () => {
    ({ app, file } = await openLong("sorvel-progressive-few-", document("words", COUNT)));
  });
  afterAll(async () => app?.quit());

  it("rewritten throughout while read, keeps the place the reader scrolled to in the old document while the new text was parsed", async () => {
    await app.driver.executeScript(`const s = document.querySelector(".markdown-scroller"); s.scrollTop = s.scrollHeight * 0.4;`);
    await run("xdotool", ["click", "5"]);
    await scrollSettled(app.driver);
    const reading = (await app.driver.executeScript(`return ${TOP_PARAGRAPH};`)) as number;
    // The old document stays whole until the first pieces of the new one
    // replace it, a moment too short to aim wheel turns at: the scroll is
    // made as the reload begins, half a screen down.
    await app.driver.executeScript(`
      window.__scrolledTo = null;
      const before = performance.getEntriesByName("sorvel:render-start").length;
      new PerformanceObserver((list, observer) => {
        if (performance.getEntriesByName("sorvel:render-start").length === before) return;
        observer.disconnect();
        document.querySelector(".markdown-scroller").scrollTop += 500;
        window.__scrolledTo = ${TOP_PARAGRAPH};
      }).observe({ entryTypes: ["mark"] });`);
    const wholeBefore = await marks("sorvel:rendered");
    writeFileSync(file, document(rewrittenWord("r"), COUNT));
    await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, "the reload", 60_000);
    await scrollSettled(app.driver);
    const scrolledTo = (await app.driver.executeScript("return window.__scrolledTo;")) as number | null;
    expect(scrolledTo).not.toBeNull();
    expect(scrolledTo! - reading).toBeGreaterThanOrEqual(4);
    const end = (await app.driver.executeScript(`return ${TOP_PARAGRAPH};`)) as number;
    expect(Math.abs(end - scrolledTo!)).toBeLessThanOrEqual(2);
  });
});
