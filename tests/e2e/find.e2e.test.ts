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
});
