/**
 * The workspace as a user works it: a folder added through the desktop's
 * folder chooser, the tree browsed and filtered, files previewed, kept open
 * and shown side by side, history steps, files dropped from another program,
 * and files rewritten or deleted on disk while they are open. Pointer and
 * keyboard input is real X input (xdotool); the page is only read.
 */
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sleep, sorvelBinary, startSorvel, until, type Sorvel } from "./harness";

const run = promisify(execFile);
const dragSourceBinary =
  process.env.SORVEL_DRAG_SOURCE ?? join(dirname(sorvelBinary), "tests/tools/sorvel-drag-source");
const shots = process.env.SORVEL_SHOTS;

type Point = { x: number; y: number };

/** A long document whose blocks are easy to tell apart. */
const longDoc = (marker: string) =>
  Array.from({ length: 160 }, (_, i) => `## Part ${i}\n\nParagraph ${i} ${marker} with enough words to wrap once or twice in a pane of half the window.\n`).join("\n");

describe("the workspace, used with mouse and keyboard", () => {
  let app: Sorvel;
  let notes: string;
  /** Where the web view's top left corner is on the screen. */
  let origin: Point;
  let ratio = 1;
  const dragSources: ChildProcess[] = [];

  const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript(script, ...args) as Promise<T>;
  const q = (selector: string) => JSON.stringify(selector);
  const exists = (selector: string) => js<boolean>(`return !!document.querySelector(${q(selector)})`);
  const textOf = (selector: string) =>
    js<string | null>(`return document.querySelector(${q(selector)})?.textContent ?? null`);
  const openRows = () =>
    js<string[]>(`return [...document.querySelectorAll(".open-row")].map((row) =>
      row.dataset.path.slice(row.dataset.path.lastIndexOf("/") + 1) +
      (row.classList.contains("preview") ? "*" : "") + (row.classList.contains("missing") ? "!" : ""))`);
  const paneHeading = (pane: "main" | "right") => textOf(`.pane-${pane} .markdown-body h1, .pane-${pane} .markdown-body h2`);
  const notice = () => textOf(".notice");

  /** The screen point at the centre of the first element matching `selector`. */
  async function screenPoint(selector: string, at: "centre" | "left" = "centre"): Promise<Point> {
    const box = await until(
      () =>
        js<{ x: number; y: number; w: number; h: number } | null>(
          `const el = document.querySelector(${q(selector)}); if (!el) return null;
           el.scrollIntoView({ block: "nearest" });
           const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };`,
        ),
      (value) => value !== null,
      `an element ${selector}`,
    );
    const x = at === "centre" ? box!.x + box!.w / 2 : box!.x + Math.min(30, box!.w / 2);
    return { x: Math.round(origin.x + x * ratio), y: Math.round(origin.y + (box!.y + box!.h / 2) * ratio) };
  }

  async function click(selector: string, options: { button?: 1 | 2 | 3; double?: boolean } = {}) {
    const p = await screenPoint(selector);
    const repeat = options.double ? ["--repeat", "2", "--delay", "60"] : [];
    // Not "--sync": it waits for a motion event, which never comes when the
    // pointer already is there.
    await run("xdotool", ["mousemove", `${p.x}`, `${p.y}`, "sleep", "0.05", "click", ...repeat, `${options.button ?? 1}`]);
  }

  const fileRow = (path: string) => `.file-row[data-path=${q(path)}]`;

  beforeAll(async () => {
    app = await startSorvel();
    notes = realpathSync(join(app.workDir)) + "/notes";
    app.writeFile("notes/a.md", "# Alpha\n\nThe first file.\n");
    app.writeFile("notes/b.md", "# Beta\n\nThe second file.\n");
    app.writeFile("notes/c.md", `# Gamma\n\n${longDoc("gamma")}`);
    app.writeFile("notes/sub/d.md", "# Delta\n");
    app.writeFile("notes/sub/deep/e.md", "# Epsilon\n");
    app.writeFile("notes/sub/a rather long file name that cannot fit into the sidebar at all.md", "# Long\n");
    // Holds no Markdown anywhere: hidden from the tree.
    app.writeFile("notes/pictures/x.txt", "not markdown");
    await run("xdotool", ["windowmove", "--sync", await app.windowId(), "40", "30"]);
    await run("xdotool", ["windowsize", "--sync", await app.windowId(), "1200", "800"]);
    await sleep(300);
    const position = ((await app.platform("window.outerPosition")) as { value: Point }).value;
    const inner = ((await app.platform("window.innerSize")) as { value: { width: number; height: number } }).value;
    const [width, height, dpr] = await js<[number, number, number]>(
      "return [innerWidth * devicePixelRatio, innerHeight * devicePixelRatio, devicePixelRatio]",
    );
    ratio = dpr;
    origin = { x: position.x + inner.width - width, y: position.y + inner.height - height };
  });

  afterAll(async () => {
    for (const child of dragSources) child.kill();
    await app?.quit();
  });

  it("starts with the placeholder and an empty tree whose tools wait for a folder", async () => {
    await until(() => textOf(".placeholder-tagline"), (t) => t !== null && t.startsWith("A read-only viewer"), "the tagline");
    expect(await exists(".placeholder-hint")).toBe(false);
    expect(await textOf(".tree-note")).toBe("Add a folder containing Markdown with “+”");
    const tools = await js<Record<string, boolean>>(
      `return Object.fromEntries([...document.querySelectorAll('[data-section="tree"] .tool')].map((b) => [b.title, b.disabled]))`,
    );
    expect(tools).toEqual({
      "Refresh folders (re-scan expanded folders)": true,
      "Sort by name (one-time; drag rows to reorder manually)": true,
      "Expand all folders": true,
      "Collapse all folders": true,
      "Add a folder": false,
    });
    if (shots) await app.screenshot(join(shots, "empty.png"));
  });

  it("adds a folder chosen in the desktop's folder chooser and lists it one level deep", async () => {
    await click('[data-section="tree"] .tool[title="Add a folder"]');
    let dialog = "";
    for (let i = 0; i < 100 && !dialog; i++) {
      dialog = await run("xdotool", ["search", "--onlyvisible", "--name", "^Add a folder$"]).then(
        (r) => r.stdout.trim().split("\n")[0] ?? "",
        () => "",
      );
      if (!dialog) await sleep(100);
    }
    expect(dialog).not.toBe("");
    await run("xdotool", ["windowfocus", "--sync", dialog]);
    await run("xdotool", ["key", "ctrl+l"]);
    await run("xdotool", ["type", "--delay", "5", notes]);
    await sleep(300);
    await run("xdotool", ["key", "Return"]); // into the folder
    await sleep(400);
    // The location entry now offers the folder's sub-folders in a pop-up that
    // takes the keyboard, so the choice is made with the pointer on the
    // dialog's Open button, at its bottom right corner.
    const { stdout: shell } = await run("xdotool", ["getwindowgeometry", "--shell", dialog]);
    const g = Object.fromEntries(shell.trim().split("\n").map((line) => line.split("="))) as Record<string, string>;
    const open = { x: Number(g.X) + Number(g.WIDTH) - 50, y: Number(g.Y) + Number(g.HEIGHT) - 24 };
    // A first click may only dismiss the pop-up; click until the dialog is gone.
    const dialogOpen = () =>
      run("xdotool", ["search", "--onlyvisible", "--name", "^Add a folder$"]).then(
        (r) => r.stdout.trim() !== "",
        () => false,
      );
    for (let i = 0; i < 3 && (await dialogOpen()); i++) {
      await run("xdotool", ["mousemove", `${open.x}`, `${open.y}`, "sleep", "0.05", "click", "1"]);
      await sleep(400);
    }
    await until(() => exists(`.root-row[data-path=${q(notes)}]`), Boolean, "the root row");
    const rows = await until(
      () => js<string[]>(`return [...document.querySelectorAll(".tree [role=treeitem]")].map((r) => r.textContent)`),
      (r) => r.length === 5,
      "the root's listing",
    );
    expect(rows).toEqual(["notes", "sub", "a.md", "b.md", "c.md"]);
    expect(await textOf(".placeholder-hint")).toBe("Click a file in the tree to preview it. Double-click to keep it open.");
  });

  it("expands a folder with a click; a long name is cut with its full path in the tooltip", async () => {
    await click(`.dir-row[data-path=${q(`${notes}/sub`)}]`);
    const long = `${notes}/sub/a rather long file name that cannot fit into the sidebar at all.md`;
    await until(() => exists(fileRow(long)), Boolean, "the folder's files");
    const facts = await js<{ cut: boolean; title: string }>(
      `const row = document.querySelector(${q(fileRow(long))}); const label = row.querySelector(".row-label");
       return { cut: label.scrollWidth > label.clientWidth, title: row.title };`,
    );
    expect(facts.cut).toBe(true);
    expect(facts.title.startsWith(long)).toBe(true);
    expect(await exists(`.dir-row[data-path=${q(`${notes}/sub/deep`)}]`)).toBe(true);
  });

  it("filters by file name 200 ms after typing and shows the tree again when cleared", async () => {
    await click(".tree-filter");
    await run("xdotool", ["type", "--delay", "30", "d.m"]);
    const labels = await until(
      () => js<string[]>(`return [...document.querySelectorAll(".tree .file-row")].map((r) => r.textContent)`),
      (l) => l.length === 1,
      "the filter's results",
    );
    expect(labels).toEqual(["sub/d.md"]);
    expect(await textOf(".match-count")).toBe("1 matches");
    expect(await js<string>(`return document.querySelector(".tree-filter").value`)).toBe("d.m");
    await run("xdotool", ["key", "--delay", "30", "BackSpace", "BackSpace", "BackSpace"]);
    await until(() => exists(`.root-row[data-path=${q(notes)}]`), Boolean, "the tree again");
  });

  it("previews a file with a click; the next click replaces the preview", async () => {
    await click(fileRow(`${notes}/a.md`));
    await until(() => paneHeading("main"), (t) => t === "Alpha", "a.md in the main pane");
    expect(await openRows()).toEqual(["a.md*"]);
    await click(fileRow(`${notes}/b.md`));
    await until(() => paneHeading("main"), (t) => t === "Beta", "b.md in the main pane");
    expect(await openRows()).toEqual(["b.md*"]);
    expect(await exists(".preview-slot")).toBe(false);
  });

  it("keeps a file open with a double click, leaving the preview slot empty", async () => {
    // Apart from the click that previewed it, so the platform does not count that one in.
    await sleep(800);
    await click(fileRow(`${notes}/b.md`), { double: true });
    await until(openRows, (rows) => rows.join() === "b.md", "b.md kept open");
    expect(await exists(".preview-slot")).toBe(true);
    expect(await js<boolean>(`return document.querySelector(${q(fileRow(`${notes}/b.md`))}).classList.contains("mark-main")`)).toBe(true);
  });

  it("opens a file in the right pane with a middle click, kept open, without moving the focus", async () => {
    await click(fileRow(`${notes}/c.md`), { button: 2 });
    await until(() => paneHeading("right"), (t) => t === "Gamma", "c.md in the right pane");
    expect(await openRows()).toEqual(["b.md", "c.md"]);
    expect(await paneHeading("main")).toBe("Beta");
    expect(await js<boolean>(`return document.querySelector(".open-row[data-path$='/c.md']").classList.contains("mark-right")`)).toBe(true);
    if (shots) await app.screenshot(join(shots, "two-panes.png"));
  });

  it("steps back and forward through the main pane's history", async () => {
    const back = ".pane-main .tool[title='Back (Ctrl+[)']";
    const forward = ".pane-main .tool[title='Forward (Ctrl+])']";
    expect(await js<boolean>(`return document.querySelector(${q(forward)}).disabled`)).toBe(true);
    await click(back);
    await until(() => paneHeading("main"), (t) => t === "Alpha", "back to a.md");
    // a.md left the list when b.md replaced it; going back shows it as the preview.
    expect(await openRows()).toEqual(["b.md", "c.md", "a.md*"]);
    expect(await js<boolean>(`return document.querySelector(${q(back)}).disabled`)).toBe(true);
    await click(forward);
    await until(() => paneHeading("main"), (t) => t === "Beta", "forward to b.md");
    expect(await openRows()).toEqual(["b.md", "c.md"]);
  });

  it("closes the right pane with its close tool", async () => {
    await click(".pane-right .pane-close");
    await until(() => exists(".pane-right"), (open) => !open, "the right pane to close");
    expect(await paneHeading("main")).toBe("Beta");
  });

  it("reloads a file shown in both panes once in each, each at its own reading place", async () => {
    await click(`.open-row[data-path=${q(`${notes}/c.md`)}]`);
    await until(() => paneHeading("main"), (t) => t === "Gamma", "c.md in the main pane");
    await click(`.pane-main .tool[title="Show this file in the right pane, side by side"]`);
    await until(() => paneHeading("right"), (t) => t === "Gamma", "c.md on both sides");
    // Each pane is scrolled with the wheel over it, to its own place.
    const wheel = async (pane: string, clicks: number) => {
      const p = await screenPoint(`.pane-${pane} .markdown-scroller`);
      await run("xdotool", ["mousemove", `${p.x}`, `${p.y}`, "sleep", "0.05", "click", "--repeat", `${clicks}`, "--delay", "15", "5"]);
    };
    await wheel("main", 15);
    await wheel("right", 40);
    await sleep(400);
    const topLine = (pane: string) =>
      js<string | null>(
        `const s = document.querySelector(".pane-${pane} .markdown-scroller"); const top = s.getBoundingClientRect().top;
         const block = [...s.querySelectorAll(".markdown-body > [data-source-line]")].find((b) => b.getBoundingClientRect().bottom > top + 1);
         return block ? block.getAttribute("data-source-line") : null;`,
      );
    const before = { main: await topLine("main"), right: await topLine("right") };
    expect(before.main).not.toBe(before.right);
    expect(Number(before.main)).toBeGreaterThan(10);
    await js(`window.__renders = [];
      new PerformanceObserver((list) => { for (const e of list.getEntries()) if (e.name === "sorvel:rendered") window.__renders.push(e.detail); })
        .observe({ entryTypes: ["mark"] });`);
    writeFileSync(`${notes}/c.md`, `# Gamma\n\n${longDoc("gamma")}\n\nA new last paragraph.\n`);
    await until(
      () => js<number>(`return document.querySelectorAll(".markdown-body p").length`),
      (n) => n === 2 * 161,
      "both panes with the new text",
    );
    await sleep(500);
    expect(await js<string[]>("return window.__renders")).toEqual([`${notes}/c.md`, `${notes}/c.md`]);
    expect({ main: await topLine("main"), right: await topLine("right") }).toEqual(before);
    const stamps = await js<string[]>(`return [...document.querySelectorAll(".pane-reloaded")].map((s) => s.textContent)`);
    expect(stamps).toHaveLength(2);
    expect(stamps[0]).toMatch(/^↻ reloaded \d/);
    expect(stamps[1]).toBe(stamps[0]);
    if (shots) await app.screenshot(join(shots, "reloaded.png"));
  });

  it("marks a deleted open file missing and brings it back when it is written again", async () => {
    rmSync(`${notes}/c.md`);
    await until(openRows, (rows) => rows.includes("c.md!"), "c.md marked missing");
    expect(await notice()).toMatch(/^Reload failed \(the file may have been deleted or moved\): /);
    // The panes keep the last text.
    expect(await paneHeading("main")).toBe("Gamma");
    expect(await js<string>(`return document.querySelector(".open-row.missing").title`)).toBe(
      `${notes}/c.md (deleted or renamed externally)`,
    );
    if (shots) await app.screenshot(join(shots, "missing.png"));
    writeFileSync(`${notes}/c.md`, "# Gamma again\n\nBack.\n");
    await until(openRows, (rows) => rows.includes("c.md"), "c.md back");
    await until(() => paneHeading("main"), (t) => t === "Gamma again", "the new text");
    await click(".pane-right .pane-close");
    await until(() => exists(".pane-right"), (open) => !open, "the right pane to close");
  });

  it("opens three files dropped from another program, kept open, the first one shown", async () => {
    const other = realpathSync(app.workDir) + "/elsewhere";
    mkdirSync(other);
    const dropped = ["one", "two", "three"].map((name) => {
      writeFileSync(`${other}/${name}.md`, `# Dropped ${name}\n`);
      return `${other}/${name}.md`;
    });
    const source = spawn(dragSourceBinary, ["--x", "1000", "--y", "700", ...dropped], { stdio: ["ignore", "pipe", "inherit"] });
    dragSources.push(source);
    let out = "";
    source.stdout!.on("data", (chunk: Buffer) => (out += chunk.toString()));
    await until(async () => out.includes("ready"), Boolean, "the drag source");
    const { stdout: ids } = await run("xdotool", ["search", "--onlyvisible", "--name", "^sorvel-drag-source$"]);
    const id = ids.trim().split("\n").pop()!;
    await run("xdotool", ["windowraise", id]);
    const { stdout: shell } = await run("xdotool", ["getwindowgeometry", "--shell", id]);
    const g = Object.fromEntries(shell.trim().split("\n").map((line) => line.split("="))) as Record<string, string>;
    const from = { x: Number(g.X) + Math.floor(Number(g.WIDTH) / 2), y: Number(g.Y) + Math.floor(Number(g.HEIGHT) / 2) };
    const target = await screenPoint(".pane-main .markdown-scroller");
    const steps = ["mousemove", `${from.x}`, `${from.y}`, "mousedown", "1"];
    for (const p of [{ x: from.x - 6, y: from.y - 4 }, { x: from.x - 15, y: from.y - 10 }, { x: 900, y: 600 }, target]) {
      steps.push("sleep", "0.08", "mousemove", `${p.x}`, `${p.y}`);
    }
    await run("xdotool", steps);
    await until(() => exists(".drop-overlay"), Boolean, "the drop overlay");
    if (shots) await app.screenshot(join(shots, "drop-overlay.png"));
    await run("xdotool", ["mouseup", "1"]);
    await until(() => paneHeading("main"), (t) => t === "Dropped one", "the first dropped file");
    await until(openRows, (rows) => rows.slice(-3).join() === "one.md,two.md,three.md", "all three kept open");
    expect(await exists(".drop-overlay")).toBe(false);
    expect(await js<string[]>(`return [...document.querySelectorAll(".root-row")].map((r) => r.dataset.path)`)).toEqual([
      notes,
      other,
    ]);
  });

  it("removes a root with its open files; files of the other root stay", async () => {
    await click(`.open-row[data-path=${q(`${notes}/b.md`)}]`);
    await until(() => paneHeading("main"), (t) => t === "Beta", "b.md shown");
    const row = await screenPoint(`.root-row[data-path=${q(notes)}]`);
    await run("xdotool", ["mousemove", `${row.x}`, `${row.y}`, "sleep", "0.1"]);
    await click(`.root-row[data-path=${q(notes)}] .row-action`);
    await until(() => exists(`.root-row[data-path=${q(notes)}]`), (there) => !there, "the root to go");
    expect(await openRows()).toEqual(["one.md", "two.md", "three.md"]);
    expect(await exists(".placeholder")).toBe(true);
    if (shots) {
      await click(`.open-row[data-path$="/two.md"]`);
      await until(() => paneHeading("main"), (t) => t === "Dropped two", "two.md");
      await app.screenshot(join(shots, "after-remove.png"));
    }
  });
});

describe("rearranging the workspace with the pointer", () => {
  let app: Sorvel;
  let origin: Point;
  let files: string[];
  const js = <T>(script: string, ...args: unknown[]) => app.driver.executeScript(script, ...args) as Promise<T>;
  const openRows = () =>
    js<string[]>(`return [...document.querySelectorAll(".open-row")].map((r) => r.dataset.path.slice(r.dataset.path.lastIndexOf("/") + 1))`);
  const heading = () => js<string | null>(`return document.querySelector(".pane-main .markdown-body h1")?.textContent ?? null`);

  async function centre(selector: string): Promise<Point> {
    const box = await js<{ x: number; y: number; w: number; h: number }>(
      `const el = document.querySelector(arguments[0]); el.scrollIntoView({ block: "nearest" });
       const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };`,
      selector,
    );
    return { x: Math.round(origin.x + box.x + box.w / 2), y: Math.round(origin.y + box.y + box.h / 2) };
  }

  /** Presses at `from`, moves through `path` (offsets from `from`) with the button held, and releases. */
  async function drag(from: Point, path: Point[], release = true) {
    const steps = ["mousemove", `${from.x}`, `${from.y}`, "sleep", "0.05", "mousedown", "1"];
    for (const p of path) steps.push("sleep", "0.06", "mousemove", `${from.x + p.x}`, `${from.y + p.y}`);
    if (release) steps.push("sleep", "0.06", "mouseup", "1");
    await run("xdotool", steps);
    await sleep(300);
  }

  beforeAll(async () => {
    app = await startSorvel();
    files = ["one", "two", "three"].map((name) => app.writeFile(`rows/${name}.md`, `# ${name}\n\n${"Text. ".repeat(50)}\n`));
    await run("xdotool", ["windowmove", "--sync", await app.windowId(), "0", "0"]);
    await run("xdotool", ["windowsize", "--sync", await app.windowId(), "1200", "800"]);
    await sleep(300);
    const position = ((await app.platform("window.outerPosition")) as { value: Point }).value;
    const inner = ((await app.platform("window.innerSize")) as { value: { width: number; height: number } }).value;
    const [width, height] = await js<[number, number]>("return [innerWidth, innerHeight]");
    origin = { x: position.x + inner.width - width, y: position.y + inner.height - height };
    // Files handed over as a drop would be: all kept open, the first shown.
    await js(
      `window.__sorvelHost.dispatch("drag://drop", { paths: arguments[0], position: { x: 600, y: 300 } })`,
      files,
    );
    await until(openRows, (rows) => rows.join() === "one.md,two.md,three.md", "three kept-open rows");
  });
  afterAll(async () => app?.quit());

  it("treats a 4 px drag of a row as a click, and a drag back over its own place as nothing", async () => {
    await drag(await centre(`.open-row[data-path$="/two.md"]`), [{ x: 0, y: 2 }, { x: 0, y: 4 }]);
    await until(heading, (h) => h === "two", "the click to open two.md");
    await drag(await centre(`.open-row[data-path$="/one.md"]`), [{ x: 0, y: 8 }, { x: 0, y: 3 }, { x: 0, y: 0 }]);
    expect(await openRows()).toEqual(["one.md", "two.md", "three.md"]);
    expect(await heading()).toBe("two");
  });

  it("moves the first row below the last, showing the drop line while dragging", async () => {
    const from = await centre(`.open-row[data-path$="/one.md"]`);
    const last = await centre(`.open-row[data-path$="/three.md"]`);
    await drag(from, [{ x: 0, y: 6 }, { x: 0, y: 30 }, { x: 0, y: last.y - from.y + 20 }], false);
    const marks = await js<{ faded: string[]; after: string[]; grabbing: boolean }>(`return {
      faded: [...document.querySelectorAll(".open-row.dragging")].map((r) => r.textContent),
      after: [...document.querySelectorAll(".open-row.drop-after")].map((r) => r.textContent),
      grabbing: document.body.classList.contains("row-dragging") }`);
    expect(marks).toEqual({ faded: ["one.md"], after: ["three.md"], grabbing: true });
    await run("xdotool", ["mouseup", "1"]);
    await until(openRows, (rows) => rows.join() === "two.md,three.md,one.md", "the new order");
    expect(await js<boolean>(`return document.body.classList.contains("row-dragging")`)).toBe(false);
    // The click that the release delivers opens nothing.
    expect(await heading()).toBe("two");
  });

  it("resizes the panes within 0.2 and 0.8 and the sidebar within its bounds; double clicks restore", async () => {
    await js(`document.querySelector('.pane-main [title="Show this file in the right pane, side by side"]').click()`);
    await until(() => js<boolean>(`return !!document.querySelector(".pane-right .markdown-body h1")`), Boolean, "the right pane");
    const share = () =>
      js<number>(`return document.querySelector(".pane-main").getBoundingClientRect().width / document.querySelector(".content").getBoundingClientRect().width`);
    const splitter = await centre(".pane-splitter");
    await drag(splitter, [{ x: -20, y: 0 }, { x: -600, y: 0 }]);
    expect(await share()).toBeCloseTo(0.2 - 3 / (await js<number>(`return document.querySelector(".content").clientWidth`)), 2);
    await drag(await centre(".pane-splitter"), [{ x: 20, y: 0 }, { x: 1000, y: 0 }]);
    expect(await share()).toBeGreaterThan(0.79);
    expect(await share()).toBeLessThan(0.8);
    const split = await centre(".pane-splitter");
    await run("xdotool", ["mousemove", `${split.x}`, `${split.y}`, "sleep", "0.05", "click", "--repeat", "2", "--delay", "60", "1"]);
    await until(share, (s) => Math.abs(s - 0.5) < 0.01, "an even split");

    const sidebarWidth = () => js<number>(`return document.querySelector(".sidebar").getBoundingClientRect().width`);
    await drag(await centre(".sidebar-splitter"), [{ x: -20, y: 0 }, { x: -250, y: 0 }]);
    expect(await sidebarWidth()).toBe(180);
    await drag(await centre(".sidebar-splitter"), [{ x: 20, y: 0 }, { x: 700, y: 0 }]);
    expect(await sidebarWidth()).toBe(480); // 40 % of 1200
    const bar = await centre(".sidebar-splitter");
    await run("xdotool", ["mousemove", `${bar.x}`, `${bar.y}`, "sleep", "0.05", "click", "--repeat", "2", "--delay", "60", "1"]);
    await until(sidebarWidth, (w) => w === 300, "the default width");
  });

  it("hides and shows the sidebar; shown again, it starts afresh with an empty filter", async () => {
    await js(`const f = document.querySelector(".tree-filter");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(f, "zzz");
      f.dispatchEvent(new Event("input", { bubbles: true }));`);
    const toggle = await centre(`.pane-main [title="Show / hide the sidebar (Ctrl+B)"]`);
    await run("xdotool", ["mousemove", `${toggle.x}`, `${toggle.y}`, "sleep", "0.05", "click", "1"]);
    await until(() => js<boolean>(`return !!document.querySelector(".sidebar")`), (shown) => !shown, "the sidebar to hide");
    expect(await js<number>(`return document.querySelector(".content").getBoundingClientRect().left`)).toBe(0);
    const again = await centre(`.pane-main [title="Show / hide the sidebar (Ctrl+B)"]`);
    await run("xdotool", ["mousemove", `${again.x}`, `${again.y}`, "sleep", "0.05", "click", "1"]);
    await until(() => js<boolean>(`return !!document.querySelector(".sidebar")`), Boolean, "the sidebar to show");
    expect(await js<string>(`return document.querySelector(".tree-filter").value`)).toBe("");
    expect(await openRows()).toEqual(["two.md", "three.md", "one.md"]);
  });
  it("keeps a double-clicked row under the pointer when keeping it open adds a row above the tree", async () => {
    const many = Array.from({ length: 60 }, (_, i) => app.writeFile(`long/file-${String(i).padStart(2, "0")}.md`, `# file ${i}\n`));
    await js(`window.__sorvelHost.dispatch("drag://drop", { paths: [arguments[0]], position: { x: 600, y: 300 } })`, dirname(many[0]!));
    const row = `.file-row[data-path$="/file-40.md"]`;
    await until(() => js<boolean>(`return !!document.querySelector(arguments[0])`, row), Boolean, "the long folder's rows");
    await js(`document.querySelector(arguments[0]).scrollIntoView({ block: "center" })`, row);
    await sleep(300);
    const top = () => js<number>(`return document.querySelector(arguments[0]).getBoundingClientRect().top`, row);
    const before = await top();
    const p = await centre(row);
    await run("xdotool", ["mousemove", `${p.x}`, `${p.y}`, "sleep", "0.6", "click", "--repeat", "2", "--delay", "60", "1"]);
    await until(openRows, (rows) => rows.includes("file-40.md"), "file-40.md kept open");
    await sleep(300);
    expect(await top()).toBe(before);
  });
  it("moves through the tree with the arrow keys, opening and closing folders, with the focus in view", async () => {
    const root = `.root-row[data-path$="/long"]`;
    const p = await centre(root);
    await run("xdotool", ["mousemove", `${p.x}`, `${p.y}`, "sleep", "0.6", "click", "1"]); // closes it, and focuses it
    await until(() => js<string | null>(`return document.querySelector(arguments[0]).getAttribute("aria-expanded")`, root), (v) => v === "false", "the root closed");
    const focused = () => js<string>(`return document.activeElement.textContent + "|" + document.activeElement.getAttribute("aria-expanded") + "|" + getComputedStyle(document.activeElement).outlineStyle`);
    await run("xdotool", ["key", "Right"]);
    await until(focused, (f) => f.startsWith("long|true|"), "the root opened");
    await run("xdotool", ["key", "Right", "Down"]);
    await until(focused, (f) => f.startsWith("file-01.md|null|"), "the focus on the second file");
    expect((await focused()).endsWith("|solid")).toBe(true);
    await run("xdotool", ["key", "Return"]);
    await until(heading, (h) => h === "file 1", "Enter previews the focused file");
  });
});
