/**
 * What the reader sees while a document is on its way: a file named on the
 * command line comes up without the empty-workspace placeholder or the
 * "added the parent folder" note flashing before it, and a slow opening
 * shows the pane's wait mark until the document is there.
 *
 * Two witnesses, because WebDriver attaches only once the page has loaded:
 * the page's own User Timing marks (placed as each state is committed, from
 * its very first render on) and a MutationObserver installed through
 * WebDriver the moment a session exists, which records every state of the
 * frame from then on.
 */
import { mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import type { WebDriver } from "selenium-webdriver";
import { type Sorvel, sleep, startSorvel, until } from "./harness";

const shots = process.env.SORVEL_SHOTS;

/** Installs the frame recorder; answers false while the page is not there yet. */
const recorderScript = `
  if (!document.documentElement) return false;
  if (window.__frameLog) return true;
  const log = (window.__frameLog = []);
  const state = () => {
    const parts = [];
    if (document.querySelector(".placeholder")) parts.push("placeholder");
    if (document.querySelector(".pane-main .markdown-body")?.childElementCount) parts.push("document");
    if (document.querySelector(".sorvel-pending")) parts.push("wait mark");
    const notice = document.querySelector(".notice");
    if (notice) parts.push("notice: " + notice.textContent);
    return parts.join(", ") || "blank";
  };
  const scheme = () =>
    (matchMedia("(prefers-color-scheme: dark)").matches ? "dark " : "light ") +
    getComputedStyle(document.documentElement).backgroundColor;
  const record = () => {
    const now = state();
    if (log.at(-1)?.state !== now) log.push({ at: performance.now(), state: now, scheme: scheme() });
  };
  record();
  new MutationObserver(record).observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  return true;`;

async function attachRecorder(driver: WebDriver): Promise<void> {
  for (let i = 0; i < 200; i++) {
    try {
      if (await driver.executeScript(recorderScript)) return;
    } catch {
      // no document yet
    }
    await sleep(5);
  }
}

interface Mark {
  name: string;
  at: number;
  detail: unknown;
}

const marksOf = (app: Sorvel) =>
  app.driver.executeScript(
    "return performance.getEntriesByType('mark').map((m) => ({ name: m.name, at: m.startTime, detail: m.detail ?? null }))",
  ) as Promise<Mark[]>;
const frameLog = (app: Sorvel) =>
  app.driver.executeScript("return window.__frameLog") as Promise<{ at: number; state: string; scheme: string }[]>;
const heading = (app: Sorvel) =>
  app.driver.executeScript("return document.querySelector('.pane-main .markdown-body h1')?.textContent ?? null") as Promise<
    string | null
  >;

const base = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-waiting-")));
afterAll(() => rmSync(base, { recursive: true, force: true }));

function readme(): string {
  const out = ["# Launch file", "", "Named on the command line, in a folder that is no root yet.", ""];
  for (let s = 0; s < 40; s++) out.push(`## Part ${s}`, "", `Some prose with *emphasis* and \`code\` ${s}.`, "", "- a point", "");
  return out.join("\n");
}

let app: Sorvel | undefined;
afterEach(async () => {
  await app?.quit();
  app = undefined;
});

describe("a file named on the command line", () => {
  it("is the first thing the pane shows: no placeholder before it, the folder note only after it", async () => {
    const file = join(base, "launch", "README.md");
    mkdirSync(join(base, "launch"), { recursive: true });
    writeFileSync(file, readme());
    app = await startSorvel({ args: [file], onAttach: attachRecorder });
    await until(() => heading(app!), (h) => h === "Launch file", "the launch file");
    const note = `Added the parent folder to the list: ${join(base, "launch")}`;
    await until(() => frameLog(app!), (log) => log.some((entry) => entry.state.includes("notice")), "the folder note");
    await sleep(300);

    // What the recorder saw from the moment WebDriver could attach.
    const log = await frameLog(app);
    const states = log.map((entry) => entry.state);
    expect(states.filter((state) => state.includes("placeholder"))).toEqual([]);
    const firstDocument = states.findIndex((state) => state.includes("document"));
    const firstNotice = states.findIndex((state) => state.includes("notice"));
    expect(firstDocument).toBeGreaterThanOrEqual(0);
    expect(firstNotice).toBeGreaterThan(firstDocument);
    expect(states.at(-1)).toBe(`document, notice: ${note}`);

    const marks = await marksOf(app);
    const at = (name: string, detail?: unknown) =>
      marks.filter((m) => m.name === name && (detail === undefined || m.detail === detail)).map((m) => m.at);
    // From the first render on: the placeholder never reached the screen.
    expect(at("sorvel:placeholder-shown")).toEqual([]);
    // The one notice is the folder note, put up after the document's first screen was painted.
    const notices = marks.filter((m) => m.name === "sorvel:notice-shown");
    expect(notices.map((m) => m.detail)).toEqual([note]);
    const painted = at("sorvel:painted", file);
    expect(painted.length).toBeGreaterThan(0);
    expect(notices[0]!.at).toBeGreaterThanOrEqual(painted[0]!);

    // How early the recorder was there, against the page's first render (for the record).
    const hostMarks = Object.fromEntries(
      marks.filter((m) => m.name.startsWith("host:")).map((m) => [m.name, m.detail as { wallMs: number }]),
    );
    console.log(
      `recorder attached ${log[0]!.at.toFixed(0)} ms after the page's time origin, first state "${log[0]!.state}"; ` +
        `modules loaded at ${at("sorvel:modules-loaded")[0]?.toFixed(0)} ms, document painted at ${painted[0]!.toFixed(0)} ms; ` +
        `host phases: ${Object.keys(hostMarks).join(", ")}`,
    );
  });

  it("that cannot be shown leaves the placeholder with the error, and nothing named shows the placeholder", async () => {
    // Over the 8 MiB limit: the host hands it over, the page's read is refused.
    const big = join(base, "big", "huge.md");
    mkdirSync(join(base, "big"), { recursive: true });
    writeFileSync(big, "x".repeat(9 * 1024 * 1024));
    app = await startSorvel({ args: [big], onAttach: attachRecorder });
    const error = "notice: The file is too large to display (9.0 MB, limit 8 MB). Open it in an external editor.";
    const log = await until(() => frameLog(app!), (entries) => entries.at(-1)?.state === `placeholder, ${error}`, "the error");
    // The error comes with the placeholder, not over a blank pane before it.
    expect(log.map((entry) => entry.state).filter((state) => state.includes("notice"))).toEqual([`placeholder, ${error}`]);
    await app.quit();

    app = await startSorvel({ onAttach: attachRecorder });
    await until(() => frameLog(app!), (log) => log.at(-1)?.state === "placeholder", "the placeholder");
    const marks = await marksOf(app);
    expect(marks.filter((m) => m.name === "sorvel:notice-shown")).toEqual([]);
  });
});

describe("a stored dark theme", () => {
  it("is in force from the first state the page shows, never a white one", async () => {
    const file = join(base, "dark", "notes.md");
    mkdirSync(join(base, "dark"), { recursive: true });
    writeFileSync(file, readme());
    app = await startSorvel({ args: [file], settings: JSON.stringify({ version: 1, theme: "dark" }), onAttach: attachRecorder });
    await until(() => heading(app!), (h) => h === "Launch file", "the document");
    const log = await frameLog(app);
    // Before the style sheet applies the page is transparent over the view's own (dark) background.
    const schemes = [...new Set(log.map((entry) => entry.scheme))];
    expect(schemes.filter((scheme) => scheme !== "dark rgb(13, 17, 23)" && scheme !== "dark rgba(0, 0, 0, 0)")).toEqual([]);
    expect(await app.platform("app.theme")).toEqual({ ok: true, value: "dark" });
  });
});

describe("the wait mark's motion", () => {
  /** The icon's animation and the page's motion preference, on a mark put in the page as the app draws it. */
  const motion = (app: Sorvel) =>
    app.driver.executeScript(`
      const mark = document.createElement("div");
      mark.className = "sorvel-pending";
      mark.innerHTML = '<div class="sorvel-pending-chip"><svg class="sorvel-pending-icon"></svg><span>x</span></div>';
      document.body.append(mark);
      const name = getComputedStyle(mark.querySelector("svg")).animationName;
      mark.remove();
      return { reduce: matchMedia("(prefers-reduced-motion: reduce)").matches, name };`) as Promise<{ reduce: boolean; name: string }>;

  it("turns, and stands still when the desktop asks for less motion", async () => {
    app = await startSorvel();
    expect(await motion(app)).toEqual({ reduce: false, name: "sorvel-pending-turn" });
    await app.quit();
    // GTK's own switch for animations is what the engine reports as reduced motion.
    app = await startSorvel({
      prepareDataFolder: (folder) => {
        mkdirSync(join(folder, "..", "gtk-3.0"), { recursive: true });
        writeFileSync(join(folder, "..", "gtk-3.0", "settings.ini"), "[Settings]\ngtk-enable-animations=false\n");
      },
    });
    expect(await motion(app)).toEqual({ reduce: true, name: "none" });
  });
});

describe("a slow opening", () => {
  it("shows the wait mark in the pane until the document is there", async () => {
    // A large document named several times: each is read in turn before the
    // first is shown again, which takes well over the mark's 300 ms.
    const file = join(base, "large", "log.md");
    mkdirSync(join(base, "large"), { recursive: true });
    const line = "2026-12-15 12:00:00 INFO request handled in 12 ms by worker seven of the pool\n";
    writeFileSync(file, "# Large log\n\n" + line.repeat(Math.floor((7.5 * 1024 * 1024) / line.length)));
    app = await startSorvel({ args: Array(8).fill(file), onAttach: attachRecorder });
    const label = await until(
      () =>
        app!.driver.executeScript(
          "return document.querySelector('.pane-main .sorvel-pending [role=status]')?.textContent ?? null",
        ) as Promise<string | null>,
      (text) => text !== null,
      "the wait mark",
      30_000,
    );
    expect(label).toBe("Opening…");
    if (shots) await app.screenshot(join(shots, "waiting-opening.png"));
    // The mark sits in the middle of the pane, and lets clicks through.
    const box = (await app.driver.executeScript(`
      const pane = document.querySelector('.pane-main').getBoundingClientRect();
      const chip = document.querySelector('.sorvel-pending-chip').getBoundingClientRect();
      return { dx: (chip.left + chip.right) / 2 - (pane.left + pane.right) / 2, dy: (chip.top + chip.bottom) / 2 - (pane.top + pane.bottom) / 2,
               events: getComputedStyle(document.querySelector('.sorvel-pending')).pointerEvents };`)) as {
      dx: number;
      dy: number;
      events: string;
    };
    expect(Math.abs(box.dx)).toBeLessThan(2);
    expect(Math.abs(box.dy)).toBeLessThan(2);
    expect(box.events).toBe("none");

    await until(() => app!.driver.executeScript("return !!document.querySelector('.pane-main pre.sorvel-plain')"), Boolean, "the document", 60_000);
    await sleep(200);
    const states = (await frameLog(app)).map((entry) => entry.state);
    // The mark went with the document's arrival, and nothing else came in between.
    expect(states.at(-1)).toMatch(/^document(, notice: Added the parent folder to the list: .*)?$/);
    expect(states.filter((state) => state.includes("placeholder"))).toEqual([]);
  }, 120_000);
});
