/**
 * Starts the real Sorvel binary through WebKitWebDriver and gives tests a
 * handle on it: the WebDriver session, its own temporary data folder and
 * Markdown folders, host calls from inside the page, screenshots and real X
 * input for what WebDriver cannot reach (native menus, accelerators).
 */
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { promisify } from "node:util";
import { fileURLToPath } from "node:url";
import { Builder, type WebDriver } from "selenium-webdriver";

const run = promisify(execFile);
const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const sorvelBinary = process.env.SORVEL_BIN ?? join(repo, "build/sorvel");

export interface StartOptions {
  /** Command-line arguments for sorvel (paths are used as given). */
  args?: string[];
  /** settings.json written into the data folder before the app starts. */
  settings?: string;
  /** Prepares the app's data folder (created empty) before the app starts. */
  prepareDataFolder?: (folder: string) => void;
  /** Extra environment for the app (e.g. a PATH with stub programs). */
  env?: Record<string, string>;
  /** Runs as soon as the WebDriver session exists, before waiting for the page's bootstrap. */
  onAttach?: (driver: WebDriver) => Promise<void>;
}

/** The data folder of the app inside a config home. */
export const dataFolder = (configHome: string) => join(configHome, "app.sorvel.Sorvel");

/** What a host call answered: the envelope of the channel, decoded. */
export type HostAnswer = { ok: true; value: unknown } | { ok: false; error: unknown };

export interface Sorvel {
  driver: WebDriver;
  /** The isolated XDG_CONFIG_HOME of this run. */
  configHome: string;
  /** A scratch folder for the test's own files, removed on quit. */
  workDir: string;
  /** Writes a file below workDir (folders created) and answers its absolute path. */
  writeFile(rel: string, content: string | Uint8Array): string;
  /** Calls a command of the application's channel from inside the page. */
  call(cmd: string, args?: Record<string, unknown>): Promise<HostAnswer>;
  /** Calls a platform service of the page's other channel. */
  platform(name: string, args?: Record<string, unknown>): Promise<HostAnswer>;
  /** The X window id of the main window. */
  windowId(): Promise<string>;
  /** The process id of the app. */
  pid(): Promise<number>;
  /** Real X key input (XTEST) to the focused main window, e.g. "ctrl+b". */
  key(keys: string): Promise<void>;
  /** Saves a screenshot of the whole X screen as PNG. */
  screenshot(file: string): Promise<void>;
  quit(): Promise<void>;
}

async function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      server.close(() => resolvePort(port));
    });
  });
}

async function waitForDriver(port: number, driverProcess: ChildProcess): Promise<void> {
  const deadline = Date.now() + 15_000;
  while (Date.now() < deadline) {
    if (driverProcess.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driverProcess.exitCode}`);
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not start");
}

/** The page-side half of a call: post a JSON text, decode the envelope. */
const callScript = `
  const [handler, message, done] = arguments;
  window.webkit.messageHandlers[handler].postMessage(message)
    .then((text) => done(JSON.parse(text)), (e) => done({ ok: false, error: "rejected: " + e.message }));
`;

export async function startSorvel(options: StartOptions = {}): Promise<Sorvel> {
  if (!process.env.DISPLAY) throw new Error("DISPLAY is not set: run the end-to-end tests under Xvfb");
  const base = mkdtempSync(join(tmpdir(), "sorvel-e2e-"));
  const configHome = join(base, "config");
  const workDir = join(base, "work");
  mkdirSync(configHome);
  mkdirSync(workDir);
  if (options.settings !== undefined || options.prepareDataFolder) {
    mkdirSync(dataFolder(configHome));
    if (options.settings !== undefined) writeFileSync(join(dataFolder(configHome), "settings.json"), options.settings);
    options.prepareDataFolder?.(dataFolder(configHome));
  }

  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, ...options.env, XDG_CONFIG_HOME: configHome },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let driverLog = "";
  driverProcess.stderr?.on("data", (chunk: Buffer) => {
    driverLog += chunk.toString();
  });
  let driver: WebDriver;
  try {
    await waitForDriver(port, driverProcess);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: "Sorvel",
        "webkitgtk:browserOptions": { binary: sorvelBinary, args: options.args ?? [] },
      })
      .build();
    await driver.manage().setTimeouts({ script: 20_000 });
    await options.onAttach?.(driver);
    // The page is ready once its bootstrap has installed the event hook.
    await driver.wait(async () => driver.executeScript("return !!window.__sorvelHost"), 10_000);
  } catch (error) {
    driverProcess.kill();
    rmSync(base, { recursive: true, force: true });
    throw new Error(`could not start Sorvel: ${String(error)}\n${driverLog}`);
  }

  let cachedWindow: string | undefined;
  const sorvel: Sorvel = {
    driver,
    configHome,
    workDir,
    writeFile(rel, content) {
      const path = join(workDir, rel);
      mkdirSync(dirname(path), { recursive: true });
      writeFileSync(path, content);
      return path;
    },
    async call(cmd, args = {}) {
      return driver.executeAsyncScript(callScript, "sorvel", JSON.stringify({ cmd, args })) as Promise<HostAnswer>;
    },
    async platform(name, args = {}) {
      return driver.executeAsyncScript(callScript, "sorvelPlatform", JSON.stringify({ cmd: name, args })) as Promise<
        HostAnswer
      >;
    },
    async windowId() {
      if (cachedWindow) return cachedWindow;
      const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", "^Sorvel$"]);
      const id = stdout.trim().split("\n").filter(Boolean).pop();
      if (!id) throw new Error("the Sorvel window was not found");
      cachedWindow = id;
      return id;
    },
    async pid() {
      const { stdout } = await run("xdotool", ["getwindowpid", await sorvel.windowId()]);
      return Number(stdout.trim());
    },
    async key(keys) {
      const id = await sorvel.windowId();
      await run("xdotool", ["windowfocus", "--sync", id]);
      await run("xdotool", ["key", keys]);
    },
    async screenshot(file) {
      await run("import", ["-window", "root", file]);
    },
    async quit() {
      try {
        await driver.quit();
      } catch {
        // the app may already have ended
      }
      driverProcess.kill();
      rmSync(base, { recursive: true, force: true });
    },
  };
  return sorvel;
}

/** A 2 × 2 PNG, for image loading tests. */
export const tinyPng = Uint8Array.from(
  Buffer.from(
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==",
    "base64",
  ),
);

export const sleep = (ms: number) => new Promise((resolveSleep) => setTimeout(resolveSleep, ms));

/** Polls `probe` until `ok` holds for its value; fails with the last value after `ms`. */
export async function until<T>(probe: () => Promise<T>, ok: (value: T) => boolean, what: string, ms = 15_000): Promise<T> {
  const deadline = Date.now() + ms;
  let value = await probe();
  while (!ok(value)) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last value ${JSON.stringify(value)}`);
    await sleep(100);
    value = await probe();
  }
  return value;
}

/**
 * Waits until smooth scrolling in the pane's document has come to rest: the
 * offset unchanged over `quiet` looks `every` ms apart.
 */
export async function scrollSettled(driver: WebDriver, quiet = 6, every = 100): Promise<void> {
  const offset = () =>
    driver.executeScript(`return document.querySelector(".markdown-scroller").scrollTop`) as Promise<number>;
  let last = await offset();
  for (let still = 0; still < quiet; ) {
    await sleep(every);
    const now = await offset();
    still = now === last ? still + 1 : 0;
    last = now;
  }
}
