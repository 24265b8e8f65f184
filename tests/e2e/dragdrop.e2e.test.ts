/**
 * Files dragged in from another desktop program. A small GTK program
 * (tests/tools/drag_source.cpp) plays the file manager and offers real files
 * as text/uri-list; xdotool moves the real X pointer, so the drag goes through
 * the X server's XDND protocol, GTK and WebKit exactly as a user's would.
 */
import { execFile, spawn, type ChildProcess } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { promisify } from "node:util";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { sorvelBinary, startSorvel, type Sorvel } from "./harness";

const run = promisify(execFile);
const dragSourceBinary =
  process.env.SORVEL_DRAG_SOURCE ?? join(dirname(sorvelBinary), "tests/tools/sorvel-drag-source");

type Point = { x: number; y: number };
type DragEvent = [name: string, payload: { position?: Point; paths?: string[] } | null];

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Polls `probe` until it answers something truthy, or fails after `ms`. */
async function until<T>(what: string, probe: () => Promise<T | undefined | false>, ms = 10_000): Promise<T> {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** A running drag source: its window's centre and how many drags it has finished. */
interface DragSource {
  process: ChildProcess;
  centre: Point;
  dragsEnded(): number;
}

async function startDragSource(paths: string[], options: string[] = []): Promise<DragSource> {
  const child = spawn(dragSourceBinary, ["--x", "1000", "--y", "700", ...options, ...paths], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  let out = "";
  child.stdout!.on("data", (chunk: Buffer) => {
    out += chunk.toString();
  });
  await until("the drag source window", async () => out.includes("ready") || child.exitCode !== null);
  if (child.exitCode !== null) throw new Error(`the drag source exited with ${child.exitCode}`);
  const { stdout: ids } = await run("xdotool", ["search", "--onlyvisible", "--name", "^sorvel-drag-source$"]);
  const id = ids.trim().split("\n").pop()!;
  // Without a window manager nothing restacks windows, but make sure the
  // source is above Sorvel, which it overlaps.
  await run("xdotool", ["windowraise", id]);
  const { stdout: shell } = await run("xdotool", ["getwindowgeometry", "--shell", id]);
  const geometry = Object.fromEntries(shell.trim().split("\n").map((line) => line.split("="))) as Record<
    string,
    string
  >;
  return {
    process: child,
    centre: {
      x: Number(geometry.X) + Math.floor(Number(geometry.WIDTH) / 2),
      y: Number(geometry.Y) + Math.floor(Number(geometry.HEIGHT) / 2),
    },
    dragsEnded: () => out.split("\n").filter((line) => line === "drag-end").length,
  };
}

describe("dragging files from another program onto the window", () => {
  let app: Sorvel;
  /** Where the web view's top left corner is on the screen, and its size. */
  let origin: Point;
  let size: { width: number; height: number };
  const sources: DragSource[] = [];

  beforeAll(async () => {
    app = await startSorvel();
    // Away from the screen's corner, so that window coordinates and screen
    // coordinates differ and a mix-up shows, and with screen left of it to
    // drop on.
    await run("xdotool", ["windowmove", "--sync", await app.windowId(), "40", "30"]);
    const position = ((await app.platform("window.outerPosition")) as { ok: true; value: Point }).value;
    expect(position).toEqual({ x: 40, y: 30 });
    // Drag positions are in the web view's coordinates. Without a window
    // manager there is no frame; anything else in the window (a menu bar)
    // sits above or left of the view, which fills the rest.
    const inner = ((await app.platform("window.innerSize")) as { ok: true; value: typeof size }).value;
    const [width, height] = (await app.driver.executeScript(
      "return [innerWidth * devicePixelRatio, innerHeight * devicePixelRatio]",
    )) as [number, number];
    size = { width, height };
    origin = { x: position.x + inner.width - width, y: position.y + inner.height - height };
    await app.driver.executeScript(`
      window.__dragEvents = [];
      for (const name of ["drag://enter", "drag://over", "drag://drop", "drag://leave"])
        window.__sorvelHost.listen(name, (payload) => window.__dragEvents.push([name, payload]));
    `);
  });

  afterEach(async () => {
    await run("xdotool", ["mouseup", "1"]).catch(() => undefined);
    for (const source of sources.splice(0)) source.process.kill();
  });

  afterAll(async () => app?.quit());

  const events = async () => (await app.driver.executeScript("return window.__dragEvents")) as DragEvent[];
  const clearEvents = () => app.driver.executeScript("window.__dragEvents.length = 0");
  const inView = (screen: Point): Point => ({ x: screen.x - origin.x, y: screen.y - origin.y });

  /** Presses on the source and moves the pointer through `points`, button held. */
  async function press(source: DragSource, points: Point[]) {
    const { x, y } = source.centre;
    // A few small steps first: GTK starts a drag only after the pointer has
    // moved past its threshold with the button down over the source.
    const steps = ["mousemove", `${x}`, `${y}`, "mousedown", "1"];
    for (const p of [{ x: x - 6, y: y - 4 }, { x: x - 15, y: y - 10 }, ...points]) {
      steps.push("sleep", "0.08", "mousemove", `${p.x}`, `${p.y}`);
    }
    await run("xdotool", steps);
  }

  /** Waits until the page has seen the pointer at `screen` over the window. */
  async function overAt(screen: Point) {
    const expected = inView(screen);
    await until(`an over event at ${JSON.stringify(expected)}`, async () =>
      (await events()).some(
        ([name, payload]) =>
          name === "drag://over" && payload?.position?.x === expected.x && payload?.position?.y === expected.y,
      ),
    );
  }

  async function release(source: DragSource) {
    const ended = source.dragsEnded();
    await run("xdotool", ["mouseup", "1"]);
    await until("the drag source to finish its drag", async () => source.dragsEnded() > ended);
    // Events reach the page through the main loop and the web process; a
    // round trip through the same channel lets anything still queued arrive.
    await app.platform("app.name");
    await app.platform("app.name");
  }

  function expectInside(log: DragEvent[]) {
    for (const [name, payload] of log) {
      if (name === "drag://leave") continue;
      const { x, y } = payload!.position!;
      expect(x, `${name} x`).toBeGreaterThanOrEqual(0);
      expect(x, `${name} x`).toBeLessThan(size.width);
      expect(y, `${name} y`).toBeGreaterThanOrEqual(0);
      expect(y, `${name} y`).toBeLessThan(size.height);
    }
  }

  it("reports enter, positions over the window, and one drop with exactly the dropped paths", async () => {
    // Names that must survive the trip through file URIs: a space, '#', '%'
    // and non-ASCII letters are all escaped there.
    const file = app.writeFile("notes/Über #1 100% sure.md", "# dropped\n");
    const folder = join(app.workDir, "a folder");
    mkdirSync(folder);
    const source = await startDragSource([file, folder]);
    sources.push(source);
    const href = await app.driver.executeScript("return location.href");
    await clearEvents();

    const target = { x: 560, y: 380 };
    await press(source, [{ x: 900, y: 600 }, { x: 700, y: 500 }, target]);
    await overAt(target);
    await release(source);

    const log = await until("the drop", async () => {
      const all = await events();
      return all.some(([name]) => name === "drag://drop") && all;
    });
    const names = log.map(([name]) => name);
    expect(names[0]).toBe("drag://enter");
    expect(names).not.toContain("drag://leave");
    expect(names.filter((name) => name === "drag://drop")).toHaveLength(1);
    expect(names.at(-1)).toBe("drag://drop");
    expect(names.filter((name) => name === "drag://over").length).toBeGreaterThanOrEqual(2);
    expectInside(log);

    const drop = log.at(-1)![1]!;
    expect(drop.paths).toEqual([file, folder]);
    const expected = inView(target);
    expect(Math.abs(drop.position!.x - expected.x)).toBeLessThanOrEqual(2);
    expect(Math.abs(drop.position!.y - expected.y)).toBeLessThanOrEqual(2);

    // Dropping a file is not a navigation: the page, its state and its
    // address stay as they were.
    expect(await app.driver.executeScript("return location.href")).toBe(href);
    expect(await app.driver.executeScript("return Array.isArray(window.__dragEvents)")).toBe(true);
  });

  it("reports a leave and no drop when the pointer leaves the window and is released elsewhere", async () => {
    const source = await startDragSource([app.writeFile("leave.md", "# leave\n")]);
    sources.push(source);
    await clearEvents();

    const inside = { x: 700, y: 500 };
    await press(source, [{ x: 900, y: 600 }, inside]);
    await overAt(inside);
    // Back onto the source window, which lies over Sorvel, and let go there.
    await run("xdotool", ["mousemove", `${source.centre.x}`, `${source.centre.y}`]);
    await until("the leave", async () => (await events()).some(([name]) => name === "drag://leave"));
    await release(source);

    const log = await events();
    const names = log.map(([name]) => name);
    expect(names[0]).toBe("drag://enter");
    expect(names.at(-1)).toBe("drag://leave");
    expect(names.filter((name) => name === "drag://leave")).toHaveLength(1);
    expect(names).not.toContain("drag://drop");
    expectInside(log);
  });

  it("starts afresh when a drag leaves and comes back: the drop carries this drag's files", async () => {
    const first = await startDragSource([app.writeFile("first.md", "# first\n")]);
    sources.push(first);
    const firstInside = { x: 800, y: 450 };
    await press(first, [firstInside]);
    await overAt(firstInside);
    await release(first);
    first.process.kill();

    const other = app.writeFile("other/second.md", "# second\n");
    const second = await startDragSource([other]);
    sources.push(second);
    await clearEvents();

    const inside = { x: 600, y: 400 };
    const outside = { x: 15, y: 400 }; // the bare screen left of the window
    const back = { x: 300, y: 250 };
    await press(second, [{ x: 900, y: 600 }, inside]);
    await overAt(inside);
    await run("xdotool", ["mousemove", "--sync", `${outside.x}`, `${outside.y}`]);
    await until("the leave", async () => (await events()).some(([name]) => name === "drag://leave"));
    await run("xdotool", ["mousemove", "200", "300", "sleep", "0.08", "mousemove", `${back.x}`, `${back.y}`]);
    await overAt(back);
    await release(second);

    const log = await until("the drop", async () => {
      const all = await events();
      return all.some(([name]) => name === "drag://drop") && all;
    });
    const names = log.map(([name]) => name);
    const leave = names.indexOf("drag://leave");
    expect(names[0]).toBe("drag://enter");
    expect(names.slice(0, leave)).not.toContain("drag://drop");
    expect(names[leave + 1]).toBe("drag://enter");
    expect(names.lastIndexOf("drag://leave")).toBe(leave);
    expect(names.filter((name) => name === "drag://drop")).toHaveLength(1);
    expect(names.at(-1)).toBe("drag://drop");
    expectInside(log);
    const drop = log.at(-1)![1]!;
    expect(drop.paths).toEqual([other]);
    expect(drop.position).toEqual(inView(back));
  });

  it("ends a drop that carries no file list, such as a dragged link, with an empty drop", async () => {
    // WebKit accepts a _NETSCAPE_URL link for dropping although no file list
    // comes with it; the page must still learn that the drag is over.
    const source = await startDragSource([app.writeFile("linked.md", "# linked\n")], ["--link"]);
    sources.push(source);
    const href = await app.driver.executeScript("return location.href");
    await clearEvents();

    const target = { x: 640, y: 420 };
    await press(source, [{ x: 900, y: 600 }, target]);
    await overAt(target);
    await release(source);

    const log = await until("the drop", async () => {
      const all = await events();
      return all.some(([name]) => name === "drag://drop") && all;
    });
    const names = log.map(([name]) => name);
    expect(names).not.toContain("drag://leave");
    expect(names.filter((name) => name === "drag://drop")).toHaveLength(1);
    expect(log.at(-1)![1]).toEqual({ paths: [], position: inView(target) });
    expect(await app.driver.executeScript("return location.href")).toBe(href);
  });
});
