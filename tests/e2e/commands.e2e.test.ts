import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dataFolder, sleep, startSorvel, until, type Sorvel } from "./harness";

const run = promisify(execFile);

function longDocument(title: string, count: number): string {
  const out = [`# ${title}`, "", "- first item", "- second item with **bold** words", "- third item", ""];
  for (let i = 1; i <= count; i++) out.push(`Paragraph ${i}: ${"words ".repeat(30)}`, "");
  out.push("Last line of the document.");
  return out.join("\n") + "\n";
}

async function visibleWindows(name: string): Promise<string[]> {
  try {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", name]);
    return stdout.trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

describe("commands, shortcuts and settings in the running app", () => {
  let app: Sorvel;
  let dir: string;
  let first: string;
  let second: string;
  const script = <T>(code: string, ...args: unknown[]) => app.driver.executeScript(code, ...args) as Promise<T>;
  const settingsFile = () => join(dataFolder(app.configHome), "settings.json");
  const storedSettings = () => (existsSync(settingsFile()) ? JSON.parse(readFileSync(settingsFile(), "utf8")) : null);
  const sessionFile = () => join(dataFolder(app.configHome), "session.json");
  const notice = () => script<string | null>("return document.querySelector('.notice')?.textContent ?? null");

  beforeAll(async () => {
    dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-commands-")));
    first = join(dir, "first.md");
    second = join(dir, "second.md");
    writeFileSync(first, longDocument("First", 300));
    writeFileSync(second, longDocument("Second", 40));
    app = await startSorvel({ args: [second, first] });
    await until(() => script("return document.querySelectorAll('.open-row').length"), (n) => n === 2, "two open files");
    await until(() => script("return document.querySelector('.pane-main h1')?.textContent"), (t) => t === "Second", "second shown");
    await app.driver.executeScript("window.__sorvelHost.dispatch('sorvel://menu', 'close-file')");
  });
  afterAll(async () => {
    await app?.quit();
    rmSync(dir, { recursive: true, force: true });
  });

  async function showFirst() {
    await script("[...document.querySelectorAll('.open-row')].find((r) => r.textContent.includes('first.md')).click()");
    await until(() => script("return document.querySelector('.pane-main h1')?.textContent"), (t) => t === "First", "first shown");
  }

  it("scrolls the shown document with the reading keys without a click into it", async () => {
    await showFirst();
    const top = () => script<number>("return document.querySelector('.pane-main .markdown-scroller').scrollTop");
    const range = await script<number>("const s = document.querySelector('.pane-main .markdown-scroller'); return s.scrollHeight - s.clientHeight");
    await app.key("ctrl+End");
    await until(top, (y) => Math.abs(y - range) <= 1, "the end of the document");
    await app.key("Home");
    await until(top, (y) => y === 0, "the top");
    await app.key("Next");
    const page = await until(top, (y) => y > 100, "a page down");
    await app.key("space");
    await until(top, (y) => y > page, "another page");
    await app.key("shift+space");
    await until(top, (y) => Math.abs(y - page) <= 1, "a page up");
    await app.key("Down");
    await until(top, (y) => y > page, "a line down");
  });

  it("steps the text size through the menu accelerators and keeps it in the settings", async () => {
    const scale = () =>
      script<string>("return getComputedStyle(document.documentElement).getPropertyValue('--sorvel-body-font-scale').trim()");
    const bodySize = () => script<string>("return getComputedStyle(document.querySelector('.pane-main .markdown-body')).fontSize");
    for (const expected of ["1.1", "1.25", "1.5", "1.75", "2", "2"]) {
      await app.key("ctrl+equal");
      await until(scale, (s) => s === expected, `text size ${expected}`);
    }
    expect(await bodySize()).toBe("32px");
    expect(await script("return getComputedStyle(document.querySelector('.pane-toolbar')).fontSize")).toBe("12px");
    await until(async () => storedSettings()?.fontScale, (s) => s === 2, "the stored size");
    await app.key("ctrl+0");
    await until(scale, (s) => s === "1", "actual size");
    await app.key("ctrl+minus");
    await until(scale, (s) => s === "0.9", "one step down");
    await app.key("ctrl+0");
    await until(scale, (s) => s === "1", "actual size again");
  });

  it("copies the whole list's Markdown for a selection inside one item (Ctrl+Shift+C)", async () => {
    await script(`
      const item = document.querySelectorAll('.pane-main .markdown-body li')[1];
      const range = document.createRange();
      range.setStart(item.firstChild, 0);
      range.setEnd(item.firstChild, 6);
      getSelection().removeAllRanges();
      getSelection().addRange(range);`);
    await app.key("ctrl+shift+c");
    await until(notice, (t) => t === "Copied as Markdown", "the copy notice");
    const { stdout } = await run("xclip", ["-o", "-selection", "clipboard"]);
    expect(stdout).toBe("- first item\n- second item with **bold** words\n- third item\n");
    await script("getSelection().removeAllRanges()");
  });

  it("selects the find field's text with Ctrl+A, not the document", async () => {
    await app.key("ctrl+f");
    await until(() => script("return document.activeElement?.closest('.search-bar') !== null"), Boolean, "the find field");
    await run("xdotool", ["type", "--delay", "20", "Paragraph"]);
    await until(() => script("return document.activeElement.value"), (v) => v === "Paragraph", "the query");
    await app.key("Left");
    await app.key("ctrl+a");
    await until(
      () => script<[number, number]>("const i = document.activeElement; return [i.selectionStart, i.selectionEnd]"),
      ([s, e]) => s === 0 && e === 9,
      "the field's text selected",
    );
    expect(await script("return getSelection().toString().includes('Paragraph 1:')")).toBe(false);
    // Copy and paste stay the field's own.
    await app.key("ctrl+c");
    await until(async () => (await run("xclip", ["-o", "-selection", "clipboard"])).stdout, (t) => t === "Paragraph", "the field's text copied");
    await app.key("End");
    await app.key("ctrl+v");
    await until(() => script("return document.activeElement.value"), (v) => v === "ParagraphParagraph", "the text pasted into the field");
    await app.key("Escape");
    // Outside a text box, Ctrl+A selects the focused pane's document.
    await script("document.activeElement.blur()");
    await app.key("ctrl+a");
    await until(() => script("return getSelection().toString().includes('Last line of the document.')"), Boolean, "the document selected");
    await script("getSelection().removeAllRanges()");
  });

  it("steps the focused pane's history with the fourth and fifth mouse buttons", async () => {
    const shown = () => script<string>("return document.querySelector('.pane-main h1')?.textContent");
    const id = await app.windowId();
    await run("xdotool", ["mousemove", "--window", id, "700", "400"]);
    await run("xdotool", ["click", "8"]);
    await until(shown, (t) => t === "Second", "back to the second file");
    await run("xdotool", ["click", "9"]);
    await until(shown, (t) => t === "First", "forward to the first file");
  });

  it("records the window's place 500 ms after it moved", async () => {
    const before = storedSettings()?.window;
    await run("xdotool", ["windowmove", "--sync", await app.windowId(), "37", "41"]);
    const window = await until(async () => storedSettings()?.window, (w) => w !== undefined && JSON.stringify(w) !== JSON.stringify(before), "the saved geometry");
    expect(window).toMatchObject({ width: 1240, height: expect.any(Number) });
    expect(Object.keys(window)).toEqual(["x", "y", "width", "height"]);
  });

  it("keeps a context menu opened at the bottom-right corner inside the window", async () => {
    const rect = await script<{ right: number; bottom: number; left: number; top: number; w: number; h: number }>(`
      const row = document.querySelector('.open-row');
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: innerWidth - 1, clientY: innerHeight - 1 }));
      return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => {
        const r = document.querySelector('.context-menu').getBoundingClientRect();
        done({ right: r.right, bottom: r.bottom, left: r.left, top: r.top, w: innerWidth, h: innerHeight });
      })));`);
    expect(rect.right).toBeCloseTo(rect.w - 4, 0);
    expect(rect.bottom).toBeCloseTo(rect.h - 4, 0);
    expect(rect.left).toBeGreaterThanOrEqual(4);
    const labels = await script<string[]>("return [...document.querySelectorAll('.context-menu button')].map((b) => b.textContent)");
    expect(labels).toEqual(["Open in Right Pane", "Keep Open", "Open in Editor", "Reveal in File Explorer", "Copy Path", "Remove from List"]);
    await app.key("Escape");
    await until(() => script("return document.querySelector('.context-menu') === null"), Boolean, "the menu to close");
  });

  it("prints only the focused pane through the native Print item (Ctrl+P)", async () => {
    await script("window.__sorvelHost.dispatch('sorvel://menu', 'toggle-right-pane')");
    await until(() => script("return !!document.querySelector('.pane-right .markdown-body h1')"), Boolean, "the right pane");
    await script("document.querySelector('.pane-right .markdown-scroller').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))");
    await app.key("ctrl+p");
    const dialogs = await until(() => visibleWindows("^Print$"), (w) => w.length === 1, "the print dialog");
    expect(await script("return document.body.className")).toBe("print-right");
    // In print, the main pane is not laid out and the right one takes the page.
    const printed = await script<string[]>(`
      const rules = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])
        .filter((rule) => rule instanceof CSSMediaRule && rule.conditionText === "print")
        .flatMap((rule) => [...rule.cssRules].map((r) => r.cssText));
      return rules.filter((text) => text.includes(".print-right .pane-main"));`);
    expect(printed.join(" ")).toMatch(/display: none/);
    await run("xdotool", ["windowfocus", "--sync", dialogs[0]!]);
    await run("xdotool", ["key", "Escape"]);
    await until(() => visibleWindows("^Print$"), (w) => w.length === 0, "the print dialog to close");
  });

  it("switches the language from the settings dialog: page, stored record and native menu", async () => {
    await script("document.querySelector('.sidebar-footer [aria-label=\"Settings\"]').click()");
    await until(() => script("return !!document.querySelector('[role=dialog][aria-modal=true]')"), Boolean, "the dialog");
    await app.driver.executeScript(`
      const select = document.querySelector('.settings-panel select');
      select.value = 'ja';
      select.dispatchEvent(new Event('change', { bubbles: true }));`);
    await until(() => script("return document.querySelector('.settings-title').textContent"), (t) => t === "設定", "Japanese dialog");
    expect(await script("return document.querySelector('.sidebar').textContent")).toContain("開いているファイル");
    expect(await script("return document.querySelector('.pane-toolbar [title^=\"戻る\"]') !== null")).toBe(true);
    await until(async () => storedSettings()?.locale, (l) => l === "ja", "the stored language");
    await app.key("Escape");
    await until(() => script("return document.querySelector('.settings-panel') === null"), Boolean, "the dialog to close");
    // F10 opens the native menu bar on its first menu, now in Japanese.
    await app.key("F10");
    await sleep(400);
    await app.screenshot(join(tmpdir(), "sorvel-language-ja.png"));
    await app.key("Escape");
  });

  it("stops saving the session when switched off and writes it 500 ms after switching on", async () => {
    await until(() => Promise.resolve(existsSync(sessionFile())), Boolean, "a first session");
    await script("document.querySelector('.sidebar-footer .tool').click()");
    await until(() => script("return !!document.querySelector('.settings-panel')"), Boolean, "the dialog");
    // Full width lifts the line-length cap of both panes at once.
    await script("document.querySelectorAll('.settings-panel input[type=checkbox]')[1].click()");
    await until(
      () => script<string[]>("return [...document.querySelectorAll('.markdown-body')].map((b) => getComputedStyle(b).maxWidth)"),
      (widths) => widths.length === 2 && widths.every((w) => w === "none"),
      "no cap in either pane",
    );
    await script("document.querySelectorAll('.settings-panel input[type=checkbox]')[1].click()");
    await until(() => script("return getComputedStyle(document.querySelector('.markdown-body')).maxWidth"), (w) => w === "1012px", "the cap back");
    await script("document.querySelectorAll('.settings-panel input[type=checkbox]')[2].click()");
    await until(async () => storedSettings()?.saveSession, (v) => v === false, "saving off");
    const before = readFileSync(sessionFile(), "utf8");
    await app.key("Escape");
    await script("window.__sorvelHost.dispatch('sorvel://menu', 'toggle-right-pane')");
    await script("window.__sorvelHost.dispatch('sorvel://menu', 'toggle-sidebar')");
    await sleep(1000);
    expect(readFileSync(sessionFile(), "utf8")).toBe(before);
    await script("window.__sorvelHost.dispatch('sorvel://menu', 'toggle-sidebar')");
    await script("document.querySelector('.sidebar-footer .tool').click()");
    await until(() => script("return !!document.querySelector('.settings-panel')"), Boolean, "the dialog");
    await script("document.querySelectorAll('.settings-panel input[type=checkbox]')[2].click()");
    const after = await until(() => Promise.resolve(readFileSync(sessionFile(), "utf8")), (t) => t !== before, "the session written again");
    expect(JSON.parse(after).rightFile).toBeNull();
    await app.key("Escape");
  });
});
