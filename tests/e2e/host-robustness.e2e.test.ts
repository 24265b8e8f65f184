// The host under hostile or oversized calls from the page, and the engine's
// own context menu, in the real app.
import { execFile } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sleep, startSorvel, until, type Sorvel } from "./harness";

const run = promisify(execFile);

describe("hostile and oversized calls", () => {
  let app: Sorvel;
  beforeAll(async () => {
    app = await startSorvel();
  });
  afterAll(async () => app?.quit());

  it("refuses a call nested 100 000 deep on both handlers and keeps answering", async () => {
    const answers = (await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const deep = '{"a":'.repeat(100000) + '1' + '}'.repeat(100000);
      const send = (handler) => window.webkit.messageHandlers[handler]
        .postMessage('{"cmd":"stat_file","args":' + deep + '}').then((text) => JSON.parse(text));
      Promise.all([send("sorvel"), send("sorvelPlatform")]).then(done, (e) => done(String(e)));
    `)) as unknown[];
    const refusal = { ok: false, error: "Invalid command call: arguments nested too deeply" };
    expect(answers).toEqual([refusal, refusal]);
    expect(await app.call("take_pending_open_paths")).toEqual({ ok: true, value: [] });
  });

  it("answers a stat_file sent right after a watch_files of 20 000 paths first", async () => {
    const folder = join(app.workDir, "many");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, "a.md"), "# a\n");
    expect((await app.call("add_root", { path: folder })).ok).toBe(true);
    const result = (await app.driver.executeAsyncScript(
      `
      const [folder, done] = arguments;
      const paths = Array.from({ length: 20000 }, (_, i) => folder + "/open" + i + ".md");
      const post = (cmd, args) => window.webkit.messageHandlers.sorvel.postMessage(JSON.stringify({ cmd, args }));
      const arrived = [];
      const start = performance.now();
      const watch = post("watch_files", { paths }).then((t) => arrived.push(["watch_files", performance.now() - start, t]));
      const stat = post("stat_file", { path: folder + "/a.md" }).then((t) => arrived.push(["stat_file", performance.now() - start, t]));
      Promise.all([watch, stat]).then(() => done(arrived));
    `,
      folder,
    )) as [string, number, string][];
    expect(result).toHaveLength(2);
    const [first, second] = result as [[string, number, string], [string, number, string]];
    console.log(
      `stat_file answered after ${first[1].toFixed(1)} ms; watch_files of 20 000 paths after ${second[1].toFixed(1)} ms`,
    );
    expect(first[0]).toBe("stat_file");
    expect(JSON.parse(first[2])).toEqual({ ok: true, value: true });
    expect(second[0]).toBe("watch_files");
    expect(JSON.parse(second[2])).toEqual({ ok: true, value: null });
  });
});

describe("the engine's own context menu", () => {
  let app: Sorvel;
  /** Where the web view's top left corner is on the screen. */
  let origin: { x: number; y: number };
  const screenPoint = async (selector: string) => {
    const [x, y] = (await app.driver.executeScript(
      `const r = document.querySelector(arguments[0]).getBoundingClientRect();
       return [(r.left + 12) * devicePixelRatio, (r.top + r.height / 2) * devicePixelRatio];`,
      selector,
    )) as [number, number];
    return { x: Math.round(origin.x + x), y: Math.round(origin.y + y) };
  };
  const rightClick = async (point: { x: number; y: number }) => {
    await run("xdotool", ["mousemove", "--sync", `${point.x}`, `${point.y}`, "click", "3"]);
    await sleep(400);
  };

  const dir = join(process.env.TMPDIR ?? "/tmp", `sorvel-menu-${process.pid}`);
  beforeAll(async () => {
    mkdirSync(dir, { recursive: true });
    const file = join(dir, "menu.md");
    writeFileSync(file, "# Menu\n\nPlainword and more plain text to click on.\n\n![pic](pic.png)\n");
    app = await startSorvel({ args: [file] });
    await until(
      () => app.driver.executeScript("return document.querySelector('.markdown-body h1')?.textContent ?? ''"),
      (t) => t === "Menu",
      "the document",
    );
    await run("xdotool", ["windowmove", "--sync", await app.windowId(), "40", "30"]);
    const position = ((await app.platform("window.outerPosition")) as { ok: true; value: { x: number; y: number } })
      .value;
    const inner = ((await app.platform("window.innerSize")) as { ok: true; value: { width: number; height: number } })
      .value;
    const [width, height] = (await app.driver.executeScript(
      "return [innerWidth * devicePixelRatio, innerHeight * devicePixelRatio]",
    )) as [number, number];
    origin = { x: position.x + inner.width - width, y: position.y + inner.height - height };
  });
  afterAll(async () => {
    await app?.quit();
    rmSync(dir, { recursive: true, force: true });
  });

  it("offers nothing that reloads: R on plain text leaves the page as it was", async () => {
    await app.driver.executeScript("window.__sameDocument = 42; getSelection().removeAllRanges()");
    await rightClick(await screenPoint(".markdown-body p"));
    await app.screenshot(join(process.env.SORVEL_SHOTS ?? "/tmp", "sorvel-context-menu-plain.png"));
    // "_Reload" is the engine menu's mnemonic R; with no menu, R is a plain key.
    await run("xdotool", ["key", "r"]);
    await run("xdotool", ["key", "Escape"]);
    await sleep(800);
    expect(await app.driver.executeScript("return window.__sameDocument")).toBe(42);
  });

  it("offers Copy alone on selected text", async () => {
    await app.driver.executeScript(`
      const text = document.querySelector(".markdown-body p").firstChild;
      const range = document.createRange();
      range.setStart(text, 0);
      range.setEnd(text, "Plainword".length);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    `);
    expect(await app.call("copy_text", { text: "before" })).toEqual({ ok: true, value: null });
    await rightClick(await screenPoint(".markdown-body p"));
    const shot = join(process.env.SORVEL_SHOTS ?? "/tmp", "sorvel-context-menu.png");
    await app.screenshot(shot);
    console.log(`context menu on selected text: ${shot}`);
    // The first item is taken: it must be Copy.
    await run("xdotool", ["key", "Down", "Return"]);
    await until(
      async () => (await run("xclip", ["-o", "-selection", "clipboard"])).stdout,
      (t) => t === "Plainword",
      "the copied word",
    );
    expect(await app.driver.executeScript("return window.__sameDocument")).toBe(42);
  });
});
