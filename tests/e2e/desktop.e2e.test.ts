import { execFile, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { dataFolder, sleep, sorvelBinary, startSorvel, until, type Sorvel } from "./harness";

const run = promisify(execFile);

async function recordEvents(app: Sorvel, ...names: string[]) {
  await app.driver.executeScript(
    `window.__events = [];
     for (const name of arguments[0]) window.__sorvelHost.listen(name, (p) => window.__events.push([name, p]));`,
    names,
  );
}
const events = (app: Sorvel) => app.driver.executeScript("return window.__events") as Promise<[string, unknown][]>;

async function visibleWindows(name: string): Promise<string[]> {
  try {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", name]);
    return stdout.trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

describe("settings and session files", () => {
  let app: Sorvel;
  afterAll(async () => app?.quit());

  it("answers null on a first start and stores text byte for byte", async () => {
    app = await startSorvel();
    // The page writes its default settings as soon as it finds none; the
    // session waits for the first change of the workspace. A save of the
    // test's own made before the page's would be written over.
    const settingsFile = join(dataFolder(app.configHome), "settings.json");
    await until(async () => existsSync(settingsFile), (there) => there, "the page's default settings");
    const settings = await app.call("load_settings");
    expect(settings.ok).toBe(true);
    if (settings.ok && settings.value !== null) expect(JSON.parse(settings.value as string)).toMatchObject({ version: 1 });
    expect(await app.call("load_session")).toEqual({ ok: true, value: null });
    const text = '{"version":1,"locale":"ja","note":"日本語"}';
    expect(await app.call("save_settings", { data: text })).toEqual({ ok: true, value: null });
    expect(readFileSync(settingsFile, "utf8")).toBe(text);
    expect(await app.call("load_settings")).toEqual({ ok: true, value: text });
    expect(await app.call("save_session", { data: "x".repeat(1048577) })).toEqual({
      ok: false,
      error: "session.json data is too large",
    });
  });
});

describe("start-up from stored settings", () => {
  let app: Sorvel;
  afterAll(async () => app?.quit());

  it("restores place, size and always-on-top, and tolerates garbage", async () => {
    app = await startSorvel({
      settings: JSON.stringify({ alwaysOnTop: true, locale: "ja", window: { x: 100.9, y: 50, width: 900, height: 600 } }),
    });
    expect(await app.platform("window.innerSize")).toEqual({ ok: true, value: { width: 900, height: 600 } });
    expect(await app.platform("window.outerPosition")).toEqual({ ok: true, value: { x: 100, y: 50 } });
    await app.quit();

    // Off every screen: brought back to the middle of the (only) monitor.
    app = await startSorvel({ settings: JSON.stringify({ window: { x: -5000, y: 20, width: 1000, height: 700 } }) });
    expect(await app.platform("window.outerPosition")).toEqual({ ok: true, value: { x: 140, y: 100 } });
    await app.quit();

    for (const garbage of ["}{", "\u00ff\u00fe", '{"window":"big"}', "[]"]) {
      app = await startSorvel({ settings: garbage });
      expect(await app.platform("window.innerSize")).toEqual({ ok: true, value: { width: 1240, height: 860 } });
      await app.quit();
    }
    // A folder where the file should be: defaults, and the load says why.
    app = await startSorvel({ prepareDataFolder: (folder) => mkdirSync(join(folder, "settings.json")) });
    expect(await app.platform("window.innerSize")).toEqual({ ok: true, value: { width: 1240, height: 860 } });
    expect(await app.call("load_settings")).toEqual({
      ok: false,
      error: "Failed to load settings.json: Is a directory (os error 21)",
    });
  });
});

describe("the native menu", () => {
  let app: Sorvel;
  beforeAll(async () => {
    app = await startSorvel();
    await recordEvents(app, "sorvel://menu", "sorvel://always-on-top");
  });
  afterAll(async () => app?.quit());

  it("forwards accelerators to the page", async () => {
    await app.key("ctrl+b");
    await app.key("ctrl+equal");
    await app.key("ctrl+shift+c");
    await until(() => events(app), (e) => e.length >= 3, "menu events");
    expect(await events(app)).toEqual([
      ["sorvel://menu", "toggle-sidebar"],
      ["sorvel://menu", "zoom-in"],
      ["sorvel://menu", "copy-markdown"],
    ]);
  });

  it("flips always-on-top and reports it, also after switching the language", async () => {
    await app.driver.executeScript("window.__events = []");
    // F10 opens the menu bar; View is the third menu; Up selects its last item.
    const chooseAlwaysOnTop = async () => {
      await app.key("F10");
      for (const key of ["Right", "Right", "Up", "Return"]) {
        await sleep(150);
        await run("xdotool", ["key", key]);
      }
    };
    await chooseAlwaysOnTop();
    await until(() => events(app), (e) => e.length >= 1, "always-on-top on");
    expect(await app.call("set_menu_locale", { locale: "ja" })).toEqual({ ok: true, value: null });
    await sleep(300);
    await app.screenshot(join(tmpdir(), "sorvel-menu-ja.png"));
    await chooseAlwaysOnTop();
    await until(() => events(app), (e) => e.length >= 2, "always-on-top off");
    expect(await events(app)).toEqual([
      ["sorvel://always-on-top", true],
      ["sorvel://always-on-top", false],
    ]);
  });

  it("opens the print dialog once per Print choice", async () => {
    expect(await app.call("print_webview")).toEqual({ ok: true, value: null });
    await sleep(500);
    expect(await visibleWindows("^Print$")).toEqual([]);

    await app.driver.executeScript("window.__events = []");
    await app.key("ctrl+p");
    await until(() => events(app), (e) => e.length >= 1, "print menu event");
    expect(await events(app)).toEqual([["sorvel://menu", "print"]]);
    expect(await app.call("print_webview")).toEqual({ ok: true, value: null });
    const dialogs = await until(() => visibleWindows("^Print$"), (w) => w.length === 1, "the print dialog");
    expect(await app.call("print_webview")).toEqual({ ok: true, value: null });
    await sleep(500);
    expect(await visibleWindows("^Print$")).toHaveLength(1);
    await run("xdotool", ["windowfocus", "--sync", dialogs[0]!]);
    await run("xdotool", ["key", "Escape"]);
    await until(() => visibleWindows("^Print$"), (w) => w.length === 0, "the print dialog to close");
  });
});

describe("desktop hand-offs", () => {
  let app: Sorvel;
  let stubLog: string;
  beforeAll(async () => {
    const bin = mkdtempSync(join(tmpdir(), "sorvel-bin-"));
    stubLog = join(bin, "calls.log");
    // A stand-in for Visual Studio Code: records each argument on its own line.
    writeFileSync(join(bin, "code"), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${stubLog}'; done\n`);
    chmodSync(join(bin, "code"), 0o755);
    app = await startSorvel({ env: { PATH: `${bin}:${process.env.PATH}` } });
  });
  afterAll(async () => app?.quit());

  it("opens files in the editor with the canonical path as the only argument", async () => {
    const odd = app.writeFile(`notes/it's a "test" $(touch x) -x.md`, "# odd\n");
    app.writeFile("notes/plain.md", "# plain\n");
    const root = app.workDir + "/notes";
    expect((await app.call("open_in_editor", { path: root + "/plain.md" })).ok).toBe(false); // no root yet
    await app.call("add_root", { path: root });
    expect(await app.call("open_in_editor", { path: root + "/../notes/plain.md" })).toEqual({ ok: true, value: null });
    expect(await app.call("open_in_editor", { path: odd })).toEqual({ ok: true, value: null });
    const lines = await until(
      async () => (existsSync(stubLog) ? readFileSync(stubLog, "utf8").split("\n").filter(Boolean) : []),
      (l) => l.length >= 2,
      "the editor stub",
    );
    expect(lines.sort()).toEqual([root + "/plain.md", odd].sort());
    expect(existsSync(join(app.workDir, "x"))).toBe(false);
    expect(await app.call("open_in_editor", { path: "/etc/hostname" })).toEqual({
      ok: false,
      error: "Path is outside the added folders",
    });
    expect(await app.call("reveal_in_finder", { path: "/etc/hostname" })).toEqual({
      ok: false,
      error: "Path is outside the added folders",
    });
  });

  it("copies text and paths to the clipboard", async () => {
    const clipboard = async () => (await run("xclip", ["-o", "-selection", "clipboard"])).stdout;
    expect(await app.call("copy_text", { text: "Grüße — ✓\nline two" })).toEqual({ ok: true, value: null });
    expect(await clipboard()).toBe("Grüße — ✓\nline two");
    const root = app.workDir + "/notes";
    expect(await app.call("copy_path", { path: root + "/./plain.md" })).toEqual({ ok: true, value: null });
    expect(await clipboard()).toBe(root + "/plain.md");
    expect(await app.call("copy_path", { path: "/etc/hostname" })).toEqual({
      ok: false,
      error: "Path is outside the added folders",
    });
  });

  it("keeps running when asked to minimize", async () => {
    // Iconifying is the window manager's job; the test display has none, so
    // only the answer and the still-running app can be checked here.
    expect(await app.call("hide_main_window")).toEqual({ ok: true, value: null });
    expect(await app.call("take_pending_open_paths")).toEqual({ ok: true, value: [] });
  });
});

describe("ending from the menu", () => {
  for (const [what, keys] of [
    ["Close Window", ["ctrl+shift+w"]],
    ["Exit", ["F10", "Up", "Return"]],
  ] as const) {
    it(`${what} ends the process with exit code 0`, async () => {
      const home = mkdtempSync(join(tmpdir(), "sorvel-end-"));
      const child = spawn(sorvelBinary, [], { env: { ...process.env, XDG_CONFIG_HOME: home }, stdio: "ignore" });
      const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
      const [window] = await until(() => visibleWindows("^Sorvel$"), (w) => w.length > 0, "the window");
      await sleep(500);
      await run("xdotool", ["windowfocus", "--sync", window!]);
      for (const key of keys) {
        await run("xdotool", ["key", key]);
        await sleep(200);
      }
      expect(await exited).toBe(0);
      rmSync(home, { recursive: true, force: true });
    });
  }
});
