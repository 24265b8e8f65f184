import { execFile } from "node:child_process";
import { mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sleep, startSorvel, until, type Sorvel } from "./harness";

describe("find in the file and the outline", () => {
  let app: Sorvel;
  let file: string;
  let text: string;
  const counter = () =>
    app.driver.executeScript("return document.querySelector('.search-bar')?.textContent ?? null") as Promise<string | null>;
  const currentHit = () =>
    app.driver.executeScript(`
      const hits = [...document.querySelectorAll(".sorvel-search-hit")];
      return hits.findIndex((h) => h.classList.contains("current"));`) as Promise<number>;
  /** Whether the current hit lies wholly inside the document's visible area. */
  const currentShown = () =>
    app.driver.executeScript(`
      const hit = document.querySelector(".sorvel-search-hit.current")?.getBoundingClientRect();
      const box = document.querySelector(".markdown-scroller").getBoundingClientRect();
      return !!hit && hit.top >= box.top && hit.bottom <= box.bottom;`) as Promise<boolean>;

  beforeAll(async () => {
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-find-")));
    file = join(dir, "find.md");
    const parts = ["# Start"];
    for (let i = 1; i <= 30; i++) parts.push(`## Part ${i}`, `Text with the needle number ${i}. ${"filler ".repeat(40)}`);
    text = parts.join("\n\n") + "\n";
    writeFileSync(file, text);
    app = await startSorvel({ args: [file] });
    await until(() => app.driver.executeScript("return document.querySelectorAll('.markdown-body h2').length"), (n) => n === 30, "the document");
  });
  afterAll(async () => app?.quit());

  it("jumps to the first hit while typing, steps with wrap-around and keeps the hit on reload", async () => {
    await app.key("ctrl+f");
    await until(counter, (c) => c !== null, "the find bar");
    await app.driver.executeScript("document.activeElement.blur(); document.querySelector('.search-bar input').focus()");
    await app.driver.switchTo().activeElement().sendKeys("needle");
    await until(currentHit, (i) => i === 0, "the first hit");
    const hits = await app.driver.executeScript("return document.querySelectorAll('.sorvel-search-hit').length");
    expect(hits).toBe(30);
    expect(await counter()).toContain("1/30");
    await until(currentShown, (shown) => shown, "the first hit scrolled into view");

    const input = app.driver.switchTo().activeElement();
    await input.sendKeys("\uE007"); // Enter
    await until(currentHit, (i) => i === 1, "the second hit");
    await input.sendKeys("\uE008\uE007"); // Shift+Enter
    await input.sendKeys("\uE008\uE007");
    await until(currentHit, (i) => i === 29, "wrap-around to the last hit");
    await until(currentShown, (shown) => shown, "the last hit scrolled into view");

    writeFileSync(file, text.replace("# Start", "# Start, reloaded"));
    await until(() => app.driver.executeScript("return document.querySelector('.markdown-body h1').textContent"), (t) => t === "Start, reloaded", "the reload");
    await sleep(200);
    expect(await currentHit()).toBe(29);
    expect(await counter()).toContain("30/30");
  });

  it("shows the outline on request and closes it on a click in the document", async () => {
    await app.driver.executeScript("window.__sorvelHost.dispatch('sorvel://menu', 'toggle-outline')");
    const entries = await until(
      () => app.driver.executeScript("return document.querySelectorAll('aside.outline.open button, aside.outline.open a, aside.outline.open li').length"),
      (n) => (n as number) >= 31,
      "the outline",
    );
    expect(entries).toBeGreaterThanOrEqual(31);
    await app.driver.executeScript("document.querySelector('.markdown-body p').click()");
    await until(() => app.driver.executeScript("return !!document.querySelector('aside.outline.open')"), (open) => open === false, "the outline to close");
  });
});

describe("find over many hits in a long document", () => {
  const run = promisify(execFile);
  let app: Sorvel;
  const HITS = 600;
  const state = () =>
    app.driver.executeScript(`
      const hits = [...document.querySelectorAll(".sorvel-search-hit")];
      const current = document.querySelector(".sorvel-search-hit.current");
      const hit = current?.getBoundingClientRect();
      const box = document.querySelector(".markdown-scroller").getBoundingClientRect();
      return {
        counter: document.querySelector(".search-count")?.textContent ?? null,
        marks: hits.length,
        current: hits.indexOf(current),
        shown: !!hit && hit.top >= box.top && hit.bottom <= box.bottom,
      };`) as Promise<{ counter: string | null; marks: number; current: number; shown: boolean }>;
  const text = () => app.driver.executeScript("return document.querySelector('.markdown-body').textContent") as Promise<string>;

  beforeAll(async () => {
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-find-many-")));
    const file = join(dir, "many.md");
    const parts = ["# Many"];
    for (let i = 1; i <= HITS / 10; i++) parts.push(`## Part ${i}`, `${"a needle and ".repeat(10)}${"filler ".repeat(60)}`);
    // A code line far wider than the pane, whose end is out of sight until its block scrolls sideways.
    parts.splice(60, 0, "```", `${"wide ".repeat(200)}farthest`, "```");
    writeFileSync(file, parts.join("\n\n") + "\n");
    app = await startSorvel({ args: [file] });
    await until(() => app.driver.executeScript("return document.querySelectorAll('.markdown-body h2').length"), (n) => n === HITS / 10, "the document");
  });
  afterAll(async () => app?.quit());

  it("counts every hit at once, goes straight to the last with Shift+Enter, and ends with every hit marked", async () => {
    const plain = await text();
    await app.key("ctrl+f");
    await until(state, (s) => s.counter !== null, "the find bar");
    // Typed and stepped back in one go, before the far hits can have been marked in their turn.
    await run("xdotool", ["type", "--delay", "20", "needle"]);
    await run("xdotool", ["key", "shift+Return"]);
    const last = await until(state, (s) => s.counter?.startsWith(`${HITS}/${HITS}`) ?? false, "the last hit as current");
    expect(last.shown).toBe(true);
    const whole = await until(state, (s) => s.marks === HITS, "every hit marked");
    expect([whole.current, whole.counter?.startsWith(`${HITS}/${HITS}`), whole.shown]).toEqual([HITS - 1, true, true]);

    await app.key("Return");
    await until(state, (s) => s.current === 0, "wrap-around to the first hit");
    expect((await state()).shown).toBe(true);

    await app.key("Escape");
    const closed = await until(state, (s) => s.counter === null, "the bar closed");
    expect(closed.marks).toBe(0);
    expect(await text()).toBe(plain);
  });

  it("brings a hit to the middle of the pane, and a hit at the end of a wide code line into sight", async () => {
    const plain = await text();
    const place = () =>
      app.driver.executeScript(`
        const current = document.querySelector(".sorvel-search-hit.current");
        const scroller = document.querySelector(".markdown-scroller");
        const box = scroller.getBoundingClientRect();
        const code = current?.closest("pre")?.getBoundingClientRect();
        const hit = current?.getBoundingClientRect();
        return {
          text: current?.textContent ?? null,
          offCentre: hit ? (hit.top + hit.bottom) / 2 - (box.top + scroller.clientTop + scroller.clientHeight / 2) : null,
          inCode: !!hit && !!code && hit.left >= code.left && hit.right <= code.right && hit.top >= box.top && hit.bottom <= box.bottom,
        };`) as Promise<{ text: string | null; offCentre: number | null; inCode: boolean }>;
    await app.key("ctrl+f");
    await until(state, (s) => s.counter !== null, "the find bar");
    await run("xdotool", ["type", "--delay", "20", "part 30"]);
    const middle = await until(place, (p) => p.text?.toLowerCase() === "part 30", "the heading marked");
    expect(Math.abs(middle.offCentre ?? Infinity)).toBeLessThanOrEqual(2);
    // From the screen of many marks to a hit far off: the old marks go, the new one is shown.
    await app.key("ctrl+a");
    await run("xdotool", ["type", "--delay", "20", "farthest"]);
    const wide = await until(place, (p) => p.text === "farthest", "the code line's end marked");
    expect(wide.inCode).toBe(true);
    await until(state, (s) => s.marks === 1 && s.counter === "1/1", "only the one mark left");
    await app.key("Escape");
    await until(state, (s) => s.counter === null && s.marks === 0, "the bar closed");
    expect(await text()).toBe(plain);
  });
});

describe("find while the file changes under it", () => {
  const run = promisify(execFile);
  let app: Sorvel;
  let file: string;
  const state = () =>
    app.driver.executeScript(`
      const hits = [...document.querySelectorAll(".sorvel-search-hit")];
      return {
        counter: document.querySelector(".search-count")?.textContent ?? null,
        marks: hits.length,
        texts: [...new Set(hits.map((h) => h.textContent.toLowerCase()))],
        nested: document.querySelectorAll(".sorvel-search-hit .sorvel-search-hit").length,
      };`) as Promise<{ counter: string | null; marks: number; texts: string[]; nested: number }>;
  const text = () => app.driver.executeScript("return document.querySelector('.markdown-body').textContent") as Promise<string>;
  const occurrences = (haystack: string, needle: string) => haystack.toLowerCase().split(needle).length - 1;
  /** Sections of prose; section `i` holds the word `word(i)` three times. */
  const markdown = (word: (i: number) => string) =>
    Array.from({ length: 40 }, (_, i) => `## Part ${i}\n\nA ${word(i)} here, a ${word(i)} there, and **${word(i)}** in bold. ${"filler ".repeat(30)}\n`).join("\n");

  beforeAll(async () => {
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-find-changes-")));
    file = join(dir, "changing.md");
    writeFileSync(file, markdown(() => "needle"));
    app = await startSorvel({ args: [file] });
    await until(() => app.driver.executeScript("return document.querySelectorAll('.markdown-body h2').length"), (n) => n === 40, "the document");
  });
  afterAll(async () => app?.quit());

  it("counts and marks the text as it is now after a tool rewrites the file, whatever was searched before", async () => {
    const plain = await text();
    await app.key("ctrl+f");
    await until(state, (s) => s.counter !== null, "the find bar");
    await run("xdotool", ["type", "--delay", "30", "needle"]);
    await until(state, (s) => s.counter === "1/120" && s.marks === 120, "every needle marked");
    // Long enough for the text to have been read ahead for the next queries.
    await sleep(1000);
    await run("xdotool", ["key", "BackSpace", "BackSpace"]);
    await until(state, (s) => s.counter === "1/120" && s.texts.join() === "need", "the shorter query");

    // A tool rewrites the file: half the needles become threads, and a new word comes in.
    writeFileSync(file, markdown((i) => (i % 2 === 0 ? "needle" : "thread needs")));
    await until(text, (t) => t.includes("thread"), "the reload");
    const now = await text();
    const need = occurrences(now, "need");
    expect(need).toBe(60 + 60);
    await until(state, (s) => s.counter?.endsWith(`/${need}`) === true && s.marks === need, "the count of the new text");
    // The queries that follow are answered from the new text, read again or walked.
    await run("xdotool", ["key", "BackSpace", "BackSpace", "BackSpace", "BackSpace"]);
    await run("xdotool", ["type", "--delay", "30", "thread"]);
    const thread = occurrences(now, "thread");
    // "thre" has as many hits as "thread": the marked text tells the typing has ended.
    const after = await until(state, (s) => s.counter === `1/${thread}` && s.marks === thread && s.texts.join() === "thread", "the new word found");
    expect([after.texts, after.nested]).toEqual([["thread"], 0]);
    await sleep(1000);
    await run("xdotool", ["key", ...Array(6).fill("BackSpace")]);
    await run("xdotool", ["type", "--delay", "30", "needle"]);
    const needle = occurrences(now, "needle");
    expect(needle).toBe(60);
    await until(
      state,
      (s) => s.counter === `1/${needle}` && s.marks === needle && s.nested === 0 && s.texts.join() === "needle",
      "the needles left",
    );

    await app.key("Escape");
    await until(state, (s) => s.counter === null && s.marks === 0, "the bar closed");
    expect(await text()).toBe(now);
    expect(now).not.toBe(plain);
  });
});
