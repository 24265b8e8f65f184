import { execFile } from "node:child_process";
import { symlinkSync } from "node:fs";
import { promisify } from "node:util";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { startSorvel, tinyPng, until, type Sorvel } from "./harness";

const run = promisify(execFile);

describe("start-up with files on the command line", () => {
  let app: Sorvel;
  afterEach(async () => app?.quit());

  it("hands exactly the Markdown files to the page, once", async () => {
    // Files are made before the app starts, in a folder of their own.
    const { mkdtempSync, writeFileSync, mkdirSync, realpathSync } = await import("node:fs");
    const { join } = await import("node:path");
    const { tmpdir } = await import("node:os");
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-args-")));
    writeFileSync(join(dir, "one.md"), "# one\n");
    writeFileSync(join(dir, "Two.MARKDOWN"), "# two\n");
    writeFileSync(join(dir, "notes.txt"), "plain\n");
    mkdirSync(join(dir, "folder.md"));

    app = await startSorvel({
      args: [join(dir, "one.md"), join(dir, "folder.md"), join(dir, "notes.txt"), join(dir, "missing.md"),
        join(dir, "sub/../Two.MARKDOWN")],
    });
    // The page takes them as it starts: they are what its open-files list shows, and nothing is left.
    const rows = () =>
      app.driver.executeScript(`return [...document.querySelectorAll(".open-row")].map((row) => row.dataset.path)`) as Promise<string[]>;
    await until(rows, (paths) => paths.length >= 2, "the files opened from the command line");
    expect(await rows()).toEqual([join(dir, "one.md"), join(dir, "Two.MARKDOWN")]);
    // Only their folder was added, and the page had nothing to skip: the host left the rest out.
    const roots = await app.driver.executeScript(`return [...document.querySelectorAll(".root-row")].map((row) => row.dataset.path)`);
    expect(roots).toEqual([dir]);
    const notice = (await app.driver.executeScript(`return document.querySelector(".notice")?.textContent ?? ""`)) as string;
    expect(notice).not.toMatch(/Skipped/);
    expect(await app.call("take_pending_open_paths")).toEqual({ ok: true, value: [] });
  });
});

describe("the running app", () => {
  let app: Sorvel;
  beforeAll(async () => {
    app = await startSorvel();
  });
  afterAll(async () => app?.quit());

  it("shows the page in a 1240 × 860 window titled Sorvel", async () => {
    expect(await app.driver.getTitle()).toBe("Sorvel");
    // The window's client area is 1240 × 860; the menu bar takes the top of it.
    const [width, height] = (await app.driver.executeScript("return [window.innerWidth, window.innerHeight]")) as number[];
    expect(width).toBe(1240);
    expect(height).toBeGreaterThan(800);
    expect(height).toBeLessThan(860);
    // The placeholder comes once the start-up has settled that no document is on its way.
    await until(() => app.driver.executeScript("return document.querySelector('h1')?.textContent"), (h) => h === "Sorvel ソルベル", "the placeholder");
    // The style sheet arrived from the embedded table and applies.
    const layout = await app.driver.executeScript("return getComputedStyle(document.querySelector('.placeholder')).display");
    expect(layout).toBe("flex");
    const reserved = await app.driver.executeScript(
      "return getComputedStyle(document.documentElement).getPropertyValue('--sorvel-scrollbar-reserved')",
    );
    expect(reserved).toMatch(/^\d+(\.\d+)?px$/);
    expect(await app.platform("app.version")).toEqual({ ok: true, value: "1.0.0" });
    expect(await app.platform("app.website")).toEqual({ ok: true, value: "https://sorvel.example.org/" });
    expect(await app.platform("app.name")).toEqual({ ok: true, value: "Sorvel" });
    expect(await app.platform("window.innerSize")).toEqual({ ok: true, value: { width: 1240, height: 860 } });
    expect(await app.platform("window.isFullscreen")).toEqual({ ok: true, value: false });
    expect(await app.platform("window.isMaximized")).toEqual({ ok: true, value: false });
    const position = (await app.platform("window.outerPosition")) as { ok: true; value: { x: number; y: number } };
    const { stdout } = await run("xdotool", ["getwindowgeometry", await app.windowId()]);
    expect(stdout).toContain(`Position: ${position.value.x},${position.value.y}`);
  });

  it("keeps the GL driver out of the window's process and its switches out of the web process", async () => {
    const { readFileSync, readdirSync } = await import("node:fs");
    const pid = await app.pid();
    expect(readFileSync(`/proc/${pid}/maps`, "utf8")).not.toMatch(/_dri\.so|libLLVM/);
    // The web process is a child of the window's process and needs its own EGL display.
    const children = readdirSync("/proc").filter((entry) => {
      if (!/^\d+$/.test(entry)) return false;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
        return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid && stat.includes("(WebKitWebProces)");
      } catch {
        return false;
      }
    });
    expect(children.length).toBeGreaterThan(0);
    for (const child of children) {
      const environment = readFileSync(`/proc/${child}/environ`, "utf8").split("\0");
      // What the app sets for its own start-up is not passed on.
      for (const name of ["GDK_GL", "__EGL_VENDOR_LIBRARY_FILENAMES"]) {
        const inherited = process.env[name] === undefined ? [] : [`${name}=${process.env[name]}`];
        expect(environment.filter((entry) => entry.startsWith(`${name}=`))).toEqual(inherited);
      }
    }
  });

  it("answers commands and refuses malformed calls before running them", async () => {
    expect(await app.call("no_such_command")).toEqual({ ok: false, error: "Unknown command 'no_such_command'" });
    expect(await app.call("add_root", {})).toEqual({
      ok: false,
      error: "Missing argument 'path' for command 'add_root'",
    });
    expect(await app.call("add_root", { path: 42 })).toEqual({
      ok: false,
      error: "Invalid argument 'path' for command 'add_root': expected a string",
    });
    expect(await app.call("add_root", { path: app.workDir + "/nope\u0000" })).toEqual({
      ok: false,
      error: "Cannot open folder: Invalid argument",
    });
    const huge = "x".repeat(4 * 1024 * 1024);
    const answer = await app.call("add_root", { path: huge });
    expect(answer.ok).toBe(false);
    const bad = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      window.webkit.messageHandlers.sorvel.postMessage({ not: "a JSON text" })
        .then((text) => done(JSON.parse(text)), (e) => done(String(e)));
    `);
    expect(bad).toEqual({ ok: false, error: "Invalid command call: not a JSON text" });
  });

  it("serves images inside an added folder and nothing outside it", async () => {
    const inside = app.writeFile("root/pics/in side.png", tinyPng);
    const outside = app.writeFile("elsewhere/secret.png", tinyPng);
    symlinkSync(outside, app.workDir + "/root/pics/link.png");
    app.writeFile("root/readme.md", "# readme\n");

    const root = app.workDir + "/root";
    const added = await app.call("add_root", { path: root + "/pics/.." });
    expect(added).toEqual({ ok: true, value: { path: root, name: "root" } });

    const encode = (path: string) => path.split("/").map(encodeURIComponent).join("/");
    const load = (src: string) =>
      app.driver.executeAsyncScript(
        `const [src, done] = arguments;
         const img = new Image();
         img.onload = () => done("loaded " + img.naturalWidth);
         img.onerror = () => done("error");
         img.src = src;
         document.body.append(img);`,
        src,
      );
    expect(await load("sorvel-asset://localhost" + encode(inside))).toBe("loaded 2");
    const refused = [
      encode(outside),
      encode(root + "/pics/link.png"),
      encode(root) + "/../elsewhere/secret.png",
      encode(root) + "/%2e%2e/elsewhere/secret.png",
      encode(root) + "/pics",
      encode(root) + "/missing.png",
    ];
    for (const path of refused) expect(await load("sorvel-asset://localhost" + path), path).toBe("error");

    // Removing the root keeps the grant for the life of the process.
    expect(await app.call("remove_root", { path: root })).toEqual({ ok: true, value: null });
  });

  it("refuses inline script and navigation away from the page", async () => {
    const ran = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      window.__inlineRan = false;
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.body.append(script);
      const link = document.createElement("a");
      link.setAttribute("onclick", "window.__inlineRan = true");
      document.body.append(link);
      link.click();
      setTimeout(() => done(window.__inlineRan), 200);
    `);
    expect(ran).toBe(false);

    await app.driver.executeScript("window.location.href = 'https://example.invalid/'");
    await new Promise((r) => setTimeout(r, 300));
    expect(await app.driver.executeScript("return location.href")).toBe("sorvel-app://localhost/index.html");
  });

  it("delivers host events to every page listener", async () => {
    await app.driver.executeScript(`
      window.__events = [];
      window.__sorvelHost.listen("window://resized", (size) => window.__events.push(["a", size]));
      window.__sorvelHost.listen("window://resized", (size) => window.__events.push(["b", size]));
    `);
    await run("xdotool", ["windowsize", await app.windowId(), "900", "700"]);
    await app.driver.wait(
      async () => ((await app.driver.executeScript("return window.__events.length")) as number) >= 2,
      5000,
    );
    const events = (await app.driver.executeScript("return window.__events")) as [string, unknown][];
    expect(events.slice(-2)).toEqual([
      ["a", { width: 900, height: 700 }],
      ["b", { width: 900, height: 700 }],
    ]);

    // The window cannot be made smaller than 640 × 400.
    await run("xdotool", ["windowsize", await app.windowId(), "300", "200"]);
    await new Promise((r) => setTimeout(r, 300));
    const size = (await app.platform("window.innerSize")) as { ok: true; value: { width: number; height: number } };
    expect(size.value.width).toBeGreaterThanOrEqual(640);
    expect(size.value.height).toBeGreaterThanOrEqual(400);
    await run("xdotool", ["windowsize", await app.windowId(), "1240", "860"]);
  });

  it("switches the colour scheme the page sees", async () => {
    const scheme = () => app.driver.executeScript("return matchMedia('(prefers-color-scheme: dark)').matches");
    const initial = await scheme();
    expect(await app.platform("app.setTheme", { theme: "dark" })).toEqual({ ok: true, value: null });
    await app.driver.wait(async () => (await scheme()) === true, 5000);
    expect(await app.platform("app.theme")).toEqual({ ok: true, value: "dark" });
    await app.platform("app.setTheme", { theme: "light" });
    await app.driver.wait(async () => (await scheme()) === false, 5000);
    await app.platform("app.setTheme", { theme: null });
    await app.driver.wait(async () => (await scheme()) === initial, 5000);
    expect(await app.platform("app.setTheme", { theme: "purple" })).toEqual({ ok: false, error: "Unknown theme: purple" });
  });

  it("lets the user pick a folder with the native chooser, or cancel", async () => {
    const folder = app.workDir + "/picked";
    app.writeFile("picked/a.md", "# a\n");
    const choose = async (keys: (dialog: string) => Promise<void>) => {
      await app.driver.executeScript(`
        window.__chosen = undefined;
        window.webkit.messageHandlers.sorvelPlatform
          .postMessage(JSON.stringify({ cmd: "dialog.chooseFolder", args: { title: "Pick a folder" } }))
          .then((text) => { window.__chosen = JSON.parse(text); });
      `);
      let dialog = "";
      for (let i = 0; i < 100 && !dialog; i++) {
        dialog = await run("xdotool", ["search", "--onlyvisible", "--name", "^Pick a folder$"]).then(
          (r) => r.stdout.trim().split("\n")[0] ?? "",
          () => "",
        );
        if (!dialog) await new Promise((r) => setTimeout(r, 100));
      }
      expect(dialog).not.toBe("");
      await run("xdotool", ["windowfocus", "--sync", dialog]);
      await keys(dialog);
      await app.driver.wait(async () => app.driver.executeScript("return window.__chosen !== undefined"), 10_000);
      return app.driver.executeScript("return window.__chosen");
    };

    expect(await choose(async () => void (await run("xdotool", ["key", "Escape"])))).toEqual({ ok: true, value: null });
    const picked = await choose(async () => {
      await run("xdotool", ["key", "ctrl+l"]);
      await run("xdotool", ["type", "--delay", "5", folder]);
      await new Promise((r) => setTimeout(r, 300));
      await run("xdotool", ["key", "Return"]); // into the folder
      await new Promise((r) => setTimeout(r, 300));
      await run("xdotool", ["key", "alt+o"]); // Open: choose it
    });
    expect(picked).toEqual({ ok: true, value: folder });
  });

  it("opens only web, mail and phone addresses", async () => {
    expect(await app.platform("opener.openUrl", { url: "file:///etc/passwd" })).toEqual({
      ok: false,
      error: "Failed to open URL: only http, https, mailto and tel addresses are opened",
    });
  });
});

describe("ending", () => {
  it("ends the process when the window closes", async () => {
    const app = await startSorvel();
    const pid = await app.pid();
    await app.driver.close();
    const deadline = Date.now() + 10_000;
    let alive = true;
    while (alive && Date.now() < deadline) {
      try {
        process.kill(pid, 0);
        await new Promise((r) => setTimeout(r, 100));
      } catch {
        alive = false;
      }
    }
    expect(alive).toBe(false);
    await app.quit();
  });
});
