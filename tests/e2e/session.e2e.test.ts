import { existsSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { dataFolder, sleep, startSorvel, until, type Sorvel, type StartOptions } from "./harness";

/** A long document of numbered paragraphs, one block each. */
function paragraphs(title: string, count: number): string {
  const out = [`# ${title}`];
  for (let i = 1; i <= count; i++) out.push(`Paragraph ${i}: ${"words ".repeat(20 + (i % 7) * 6)}`);
  return out.join("\n\n") + "\n";
}

/** A fresh folder of test files, outside every app's own folders so it survives restarts. */
function workspaceFolders() {
  const base = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-session-")));
  const notes = join(base, "notes");
  const docs = join(base, "docs");
  mkdirSync(notes);
  mkdirSync(docs);
  writeFileSync(join(notes, "alpha.md"), paragraphs("Alpha", 150));
  writeFileSync(join(notes, "beta.md"), paragraphs("Beta", 150));
  writeFileSync(join(docs, "gamma.md"), paragraphs("Gamma", 150));
  return { base, notes, docs };
}

const dataFiles = (app: Sorvel) => ({
  session: join(dataFolder(app.configHome), "session.json"),
  settings: join(dataFolder(app.configHome), "settings.json"),
});

/** Starts the app with stored settings and session text put in place first. */
function startWith(stored: { settings?: string; session?: string }, options: StartOptions = {}) {
  return startSorvel({
    ...options,
    prepareDataFolder: (folder) => {
      if (stored.settings !== undefined) writeFileSync(join(folder, "settings.json"), stored.settings);
      if (stored.session !== undefined) writeFileSync(join(folder, "session.json"), stored.session);
    },
  });
}

const script = <T>(app: Sorvel, code: string, ...args: unknown[]) => app.driver.executeScript(code, ...args) as Promise<T>;

/** What a restart must bring back: files, panes, places and layout, read from the page. */
const workspaceView = `
  const text = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent.trim());
  const scroller = (pane) => document.querySelector(".pane-" + pane + " .markdown-scroller");
  return {
    main: document.querySelector(".pane-main .markdown-body h1")?.textContent ?? null,
    right: document.querySelector(".pane-right .markdown-body h1")?.textContent ?? null,
    mainTop: scroller("main")?.scrollTop ?? null,
    rightTop: scroller("right")?.scrollTop ?? null,
    openRows: text(".open-row .row-label"),
    treeShown: !!document.querySelector(".tree"),
    sidebar: !!document.querySelector(".sidebar"),
    sidebarWidth: document.querySelector(".sidebar")?.getBoundingClientRect().width ?? null,
  };`;

const sessionText = (app: Sorvel) => {
  const file = dataFiles(app).session;
  return existsSync(file) ? readFileSync(file, "utf8") : null;
};

let app: Sorvel | undefined;
afterEach(async () => {
  await app?.quit();
  app = undefined;
});

describe("session save and restore", () => {
  const folders = workspaceFolders();
  afterAll(() => rmSync(folders.base, { recursive: true, force: true }));

  it("brings back the workspace exactly after a restart", async () => {
    const alpha = join(folders.notes, "alpha.md");
    const beta = join(folders.notes, "beta.md");
    const gamma = join(folders.docs, "gamma.md");
    app = await startSorvel({ args: [alpha, gamma, beta] });
    await until(() => script(app!, "return document.querySelectorAll('.open-row').length"), (n) => n === 3, "three open files");
    await until(() => script(app!, "return document.querySelector('.pane-main h1')?.textContent"), (t) => t === "Alpha", "alpha shown");
    // Alpha beside itself in the right pane, the tree section collapsed, both panes scrolled to known places.
    await script(app, "window.__sorvelHost.dispatch('sorvel://menu', 'toggle-right-pane')");
    await script(app, "document.querySelectorAll('.section-heading')[1].click()");
    await until(() => script(app!, "return !!document.querySelector('.pane-right h1')"), Boolean, "the right pane");
    // Inside a block each: a top edge in the gap between two blocks is kept
    // as the next block's top, which is as far as the anchor reaches.
    await script(app, `
      const set = (pane, line, into) => {
        const s = document.querySelector(".pane-" + pane + " .markdown-scroller");
        const block = s.querySelector('[data-source-line="' + line + '"]');
        s.scrollTop += block.getBoundingClientRect().top - s.getBoundingClientRect().top + into;
      };
      set("main", 60, 37); set("right", 24, 11);`);
    await sleep(300);
    const before = await script<Record<string, unknown>>(app, workspaceView);
    expect(before.main).toBe("Alpha");
    expect(before.right).toBe("Alpha");
    expect(before.treeShown).toBe(false);
    expect(before.openRows).toEqual(["notes/alpha.md", "docs/gamma.md", "notes/beta.md"]);
    await until(() => Promise.resolve(sessionText(app!)), (t) => t !== null && t.includes('"rightFile"'), "a saved session");
    await sleep(700);
    const saved = JSON.parse(sessionText(app)!);
    expect(saved.roots).toEqual([folders.notes, folders.docs]);
    expect(saved.openFiles).toEqual([alpha, gamma, beta]);
    const settings = readFileSync(dataFiles(app).settings, "utf8");
    const session = sessionText(app)!;
    await app.quit();

    app = await startWith({ settings, session });
    await until(() => script(app!, "return document.querySelector('.pane-right h1')?.textContent"), (t) => t === "Alpha", "the right pane back");
    await sleep(300);
    const after = await script<Record<string, unknown>>(app, workspaceView);
    expect(after).toEqual(before);
    // The keyboard is in the main pane's document, ready for the reading keys.
    expect(await script(app, "return document.activeElement?.matches('.pane-main .markdown-scroller') ?? false")).toBe(true);
  });

  it("ignores a session of another version", async () => {
    app = await startWith({
      session: JSON.stringify({ version: 2, roots: [folders.notes], openFiles: [join(folders.notes, "alpha.md")], currentFile: join(folders.notes, "alpha.md") }),
    });
    await sleep(1500);
    expect(await script(app, "return document.querySelector('.placeholder') !== null")).toBe(true);
    expect(await script(app, "return document.querySelectorAll('.markdown-body').length")).toBe(0);
  });

  it("starts in the language of an older session when there are no settings, and stores it", async () => {
    app = await startWith({ session: JSON.stringify({ version: 1, roots: [], locale: "ja" }) });
    await until(() => script<string>(app!, "return document.querySelector('.sidebar')?.textContent ?? ''"), (t) => t.includes("開いているファイル"), "Japanese texts");
    await until(
      async () => (existsSync(dataFiles(app!).settings) ? JSON.parse(readFileSync(dataFiles(app!).settings, "utf8")) : null),
      (s) => s?.locale === "ja" && s?.version === 1,
      "settings written with the language",
    );
  });

  it("shows restoreRootFailed for a deleted root and saves an empty root list after", async () => {
    const gone = join(folders.base, "gone");
    app = await startWith({ session: JSON.stringify({ version: 1, roots: [gone], openFiles: [join(gone, "a.md")], currentFile: join(gone, "a.md") }) });
    const notice = await until(() => script<string | null>(app!, "return document.querySelector('.notice')?.textContent ?? null"), (t) => t !== null, "the notice");
    expect(notice).toMatch(/^Could not restore folder: /);
    // The next save writes the workspace without the root.
    await script(app, "window.__sorvelHost.dispatch('sorvel://menu', 'toggle-sidebar')");
    await until(() => Promise.resolve(sessionText(app!)), (t) => t !== null && JSON.parse(t).roots.length === 0, "the session without the root");
  });
});
