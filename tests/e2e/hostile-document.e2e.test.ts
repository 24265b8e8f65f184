import { execFile } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sleep, startSorvel, until, type Sorvel } from "./harness";

const run = promisify(execFile);

interface Point {
  x: number;
  y: number;
}

/** A document that tries to cover the whole window in pure red. */
const OVERLAY = `# Overlay

<div style="position:fixed; inset:0; z-index:2147483647; background:#ff0000">COVER</div>

Text below.
`;

function remoteImages(port: number, title: string): string {
  const at = `127.0.0.1:${port}`;
  return `# ${title}

![markdown](http://${at}/markdown.png) ![relative to the scheme](//${at}/scheme.png)

<img src="http://${at}/html.png"> <image src="http://${at}/image.png">

<picture><source srcset="http://${at}/source.png"><img src="http://${at}/picture.png"></picture>
`;
}

describe("a hostile document stays inside its pane", () => {
  let app: Sorvel;
  let dir: string;
  let file: string;
  let server: Server;
  let port = 0;
  const requests: string[] = [];
  const script = <T>(code: string, ...args: unknown[]) => app.driver.executeScript(code, ...args) as Promise<T>;
  const heading = () => script<string | null>("return document.querySelector('.markdown-body h1')?.textContent ?? null");

  beforeAll(async () => {
    server = createServer((request, response) => {
      requests.push(request.url ?? "");
      response.writeHead(404).end();
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    const address = server.address();
    port = typeof address === "object" && address ? address.port : 0;

    dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-hostile-")));
    file = join(dir, "doc.md");
    writeFileSync(file, "# Start\n\nNothing yet.\n");
    app = await startSorvel({ args: [file] });
    await until(heading, (t) => t === "Start", "the first document", 30_000);
    await script(`
      window.__sorvelViolations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__sorvelViolations.push(e.violatedDirective + " " + e.blockedURI));
      window.__sorvelClicks = [];
      document.addEventListener("click", (e) => window.__sorvelClicks.push(e.target.closest(".pane-toolbar") ? "toolbar" : e.target.className || e.target.localName), true);
    `);
  });

  afterAll(async () => {
    await app?.quit();
    await new Promise((resolve) => server?.close(resolve));
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("starts no request for remote images, and the policy has nothing to stop", async () => {
    writeFileSync(file, remoteImages(port, "Remote images"));
    await until(heading, (t) => t === "Remote images", "the document with remote images", 30_000);
    // Give any load that did start the time to reach the server.
    await sleep(1500);
    expect(requests).toEqual([]);
    expect(await script("return window.__sorvelViolations")).toEqual([]);
    const shown = await script<{ blocked: number; images: number }>(`
      const body = document.querySelector(".markdown-body");
      return { blocked: body.querySelectorAll(".sorvel-blocked-img").length, images: body.querySelectorAll("img").length };
    `);
    expect(shown).toEqual({ blocked: 5, images: 0 });
  });

  it("keeps a full-window overlay inside the document: the toolbar stays visible and takes real clicks", async () => {
    writeFileSync(file, OVERLAY);
    await until(heading, (t) => t === "Overlay", "the overlay document", 30_000);
    await sleep(300);

    const measure = () =>
      script<{ toolbar: Point & { hit: string }; body: { width: number; height: number }; dpr: number }>(`
      // The file's title: a part of the toolbar that a click leaves as it is.
      const bar = (document.querySelector(".pane-toolbar .pane-title") ?? document.querySelector(".pane-toolbar")).getBoundingClientRect();
      const body = document.querySelector(".markdown-body").getBoundingClientRect();
      const x = bar.left + Math.min(12, bar.width / 2), y = bar.top + bar.height / 2;
      const hit = document.elementFromPoint(x, y);
      return {
        toolbar: { x, y, hit: hit.closest(".pane-toolbar") ? "toolbar" : hit.outerHTML.slice(0, 80) },
        body: { width: body.width, height: body.height },
        dpr: devicePixelRatio,
      };
    `);
    const layout = await measure();
    // The page's own hit test reaches the toolbar, not the overlay.
    expect(layout.toolbar.hit).toBe("toolbar");

    // Where the web view sits on the screen: it fills the window below or
    // right of anything else in it (a menu bar).
    const id = await app.windowId();
    const { stdout: shell } = await run("xdotool", ["getwindowgeometry", "--shell", id]);
    const geometry = Object.fromEntries(shell.trim().split("\n").map((line) => line.split("="))) as Record<string, string>;
    const view = await script<[number, number]>("return [innerWidth * devicePixelRatio, innerHeight * devicePixelRatio]");
    const origin = {
      x: Number(geometry.X) + Number(geometry.WIDTH) - view[0],
      y: Number(geometry.Y) + Number(geometry.HEIGHT) - view[1],
    };

    // A real click on the toolbar lands on the toolbar.
    await script("window.__sorvelClicks.length = 0");
    const screen = {
      x: Math.round(origin.x + layout.toolbar.x * layout.dpr),
      y: Math.round(origin.y + layout.toolbar.y * layout.dpr),
    };
    await run("xdotool", ["mousemove", "--sync", `${screen.x}`, `${screen.y}`, "click", "1"]);
    expect(await until(() => script<string[]>("return window.__sorvelClicks"), (c) => c.length > 0, "the click")).toEqual([
      "toolbar",
    ]);
    await run("xdotool", ["mousemove", `${origin.x + 5}`, `${origin.y + view[1] - 5}`]);

    // On screen, the red overlay covers no more than the document's own box.
    const { body } = await measure();
    const shot = join(dir, "overlay.png");
    await app.screenshot(shot);
    const { stdout: red } = await run("convert", [shot, "-fill", "black", "+opaque", "#ff0000", "-trim", "-format", "%w %h %X %Y", "info:"]);
    const [width, height, left, top] = red.trim().split(" ").map((n) => Number.parseInt(n, 10)) as [number, number, number, number];
    expect(width * height).toBeGreaterThan(100 * 100);
    expect(width).toBeLessThanOrEqual(Math.ceil(body.width * layout.dpr) + 1);
    expect(height).toBeLessThanOrEqual(Math.ceil(body.height * layout.dpr) + 1);
    // The toolbar's pixels are not red.
    const { stdout: pixel } = await run("convert", [shot, "-crop", `1x1+${screen.x}+${screen.y}`, "-format", "%[hex:p{0,0}]", "info:"]);
    expect(pixel.trim().toUpperCase()).not.toMatch(/^FF0000/);
    expect(top).toBeGreaterThan(screen.y);
    expect(left).toBeGreaterThanOrEqual(origin.x);
  });

  it("shows the rest of a document with a frameset, whether it is new or comes in a reload", async () => {
    const text = () => script<string | null>("return document.querySelector('.markdown-body')?.textContent ?? null");
    // A frameset start tag where nothing has been shown yet would take the whole body's place.
    writeFileSync(file, '<frameset>\n<frame src="x.html">\n</frameset>\n\n# After a frameset\n\nFirst text.\n');
    await until(heading, (t) => t === "After a frameset", "the document that starts with a frameset", 30_000);
    expect(await text()).toContain("First text.");
    // A reload that keeps the blocks before a new one sanitises only the run from there on.
    writeFileSync(file, '<frameset>\n<frame src="x.html">\n</frameset>\n\n# After a frameset\n\n<frameset cols="50%,50%">\n\nSecond text.\n');
    await until(text, (t) => t !== null && t.includes("Second text."), "the reload", 30_000);
    expect(await heading()).toBe("After a frameset");
    expect(await script<number>("return document.querySelectorAll('frameset, frame').length")).toBe(0);
    expect(await script<boolean>("return document.querySelector('.pane-toolbar') !== null")).toBe(true);
  });
});
