/**
 * Sorvel killed at any moment leaves settings.json and session.json that
 * parse, and starts again on whatever it left. SORVEL_KILL_ROUNDS sets how
 * many kills the first test makes (a few by default; raise it for a soak).
 */
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, describe, expect, it } from "vitest";
import { dataFolder, sleep, startSorvel, until, type Sorvel } from "./harness";

const run = promisify(execFile);
const rounds = Math.max(1, Number.parseInt(process.env.SORVEL_KILL_ROUNDS ?? "3", 10) || 3);

function document(title: string, count: number): string {
  const out = [`# ${title}`];
  for (let i = 1; i <= count; i++) out.push(`Paragraph ${i}: ${"words ".repeat(25)}`);
  return out.join("\n\n") + "\n";
}

/** The data files as they are on disk: name to text. */
function dataFiles(app: Sorvel): Record<string, string> {
  const folder = dataFolder(app.configHome);
  if (!existsSync(folder)) return {};
  return Object.fromEntries(readdirSync(folder).map((name) => [name, readFileSync(join(folder, name), "utf8")]));
}

const started = (app: Sorvel) =>
  until(
    // The sidebar may have been hidden when the session was saved; the panes' area is always there.
    () => app.driver.executeScript("return !!document.querySelector('.app .content')"),
    Boolean,
    "a working window",
  );

describe("killed at random moments", () => {
  const base = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-kill-")));
  const notes = join(base, "notes");
  mkdirSync(notes);
  const files = ["a.md", "b.md", "c.md"].map((name, i) => {
    const path = join(notes, name);
    writeFileSync(path, document(`Doc ${i}`, 120));
    return path;
  });
  afterAll(() => rmSync(base, { recursive: true, force: true }));

  it(`leaves data files that parse and a start that works, ${rounds} times over`, { timeout: 30_000 + rounds * 20_000 }, async () => {
    let left: Record<string, string> = {};
    for (let round = 0; round < rounds; round++) {
      const app = await startSorvel({
        args: round === 0 ? files : [],
        prepareDataFolder: (folder) => {
          for (const [name, text] of Object.entries(left)) writeFileSync(join(folder, name), text);
        },
      });
      try {
        await started(app);
        const pid = await app.pid();
        // Bursts of scrolling, pane changes and setting changes, each of which saves.
        await app.driver.executeScript(`
          const menu = (id) => window.__sorvelHost.dispatch("sorvel://menu", id);
          const ids = ["toggle-right-pane", "toggle-sidebar", "zoom-in", "zoom-out", "toggle-right-pane", "actual-size"];
          let n = 0;
          setInterval(() => {
            for (const scroller of document.querySelectorAll(".markdown-scroller")) {
              scroller.scrollTop = Math.random() * scroller.scrollHeight;
            }
            if (n++ % 3 === 0) menu(ids[Math.floor(Math.random() * ids.length)]);
            if (n % 7 === 0) window.__sorvelHost.dispatch("sorvel://always-on-top", n % 2 === 0);
          }, 25);`);
        await sleep(300 + Math.random() * 2200);
        process.kill(pid, "SIGKILL");
        await sleep(100);
        left = dataFiles(app);
      } finally {
        await app.quit();
      }
      for (const name of ["settings.json", "session.json"]) {
        if (left[name] !== undefined) expect(() => JSON.parse(left[name]!), `${name} after round ${round}`).not.toThrow();
      }
      // A temporary file is overwritten by the next save; it is not carried over.
      for (const name of Object.keys(left)) if (name.endsWith(".tmp")) delete left[name];
    }
    expect(JSON.parse(left["settings.json"]!)).toMatchObject({ version: 1 });

    // And the last state still starts.
    const app = await startSorvel({
      prepareDataFolder: (folder) => {
        for (const [name, text] of Object.entries(left)) writeFileSync(join(folder, name), text);
      },
    });
    try {
      await started(app);
      // No failure was reported while the workspace came back.
      await sleep(1000);
      expect(await app.driver.executeScript("return document.querySelector('.notice-error')?.textContent ?? null")).toBeNull();
    } finally {
      await app.quit();
    }
  });
});

describe("start-up on a session that names what can no longer be read", () => {
  let app: Sorvel | undefined;
  const base = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-odd-")));
  afterAll(async () => {
    await app?.quit();
    rmSync(base, { recursive: true, force: true });
  });

  it("shows a working window with a notice", async () => {
    const root = join(base, "notes");
    mkdirSync(root);
    const huge = join(root, "huge.md");
    writeFileSync(huge, "# Huge\n\n" + "x".repeat(9 * 1024 * 1024));
    const fifo = join(root, "pipe.md");
    await run("mkfifo", [fifo]);
    const folder = join(root, "folder.md");
    mkdirSync(folder);
    const fine = join(root, "fine.md");
    writeFileSync(fine, "# Fine\n");
    // A root that has become a file.
    const nowFile = join(base, "was-a-folder");
    writeFileSync(nowFile, "not a folder");
    const session = {
      version: 1,
      roots: [nowFile, root],
      openFiles: [huge, fifo, folder, fine, join(nowFile, "x.md")],
      previewFile: null,
      currentFile: fifo,
      rightFile: huge,
      scrollRatios: { [huge]: 0.5 },
      scrollAnchors: { [fifo]: "junk", [fine]: { ratio: 9, line: -3 } },
    };
    app = await startSorvel({ prepareDataFolder: (data) => writeFileSync(join(data, "session.json"), JSON.stringify(session)) });
    await started(app);
    const notice = await until(
      () => app!.driver.executeScript("return document.querySelector('.notice')?.textContent ?? null") as Promise<string | null>,
      (text) => text !== null,
      "a notice",
    );
    expect(notice).not.toBe("");
    const rows = await until(
      () =>
        app!.driver.executeScript(
          "return [...document.querySelectorAll('.open-row .row-label')].map((r) => r.textContent)",
        ) as Promise<string[]>,
      (list) => list.length >= 4,
      "the restored list",
    );
    expect(rows.map((r) => r.replace(/^.*\//, ""))).toEqual(["huge.md", "pipe.md", "folder.md", "fine.md"]);
    // The window still works: a file opens from the list.
    await app.driver.executeScript("[...document.querySelectorAll('.open-row')].find((r) => r.textContent.includes('fine.md')).click()");
    await until(
      () => app!.driver.executeScript("return document.querySelector('.pane-main h1')?.textContent") as Promise<string | undefined>,
      (text) => text === "Fine",
      "the fine file shown",
    );
  });
});
