import { execFile } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSorvel, until, type Sorvel } from "./harness";

const run = promisify(execFile);

const PLAIN = `# Plain

Text with a price of $5 and $10, ~struck~ and :tada:.

> [!NOTE]
> An alert.

A note[^1].

[^1]: The note.
`;

const MATH = `# Math

Inline $e^{i\\pi} + 1 = 0$ in prose.

$$
\\int_0^1 x^2\\,dx = \\frac{1}{3}
$$

Broken $\\frac{1}{$ here.

\`\`\`math
\\sum_{k=1}^{n} k
\`\`\`
`;

describe("GitHub's extensions in the real app", () => {
  let app: Sorvel;
  let dir: string;
  let file: string;
  const script = <T>(code: string, ...args: unknown[]) => app.driver.executeScript(code, ...args) as Promise<T>;
  const heading = () => script<string | null>("return document.querySelector('.markdown-body h1')?.textContent ?? null");
  /** Whether the typesetter ran, and which of its fonts the page has loaded. */
  const typesetter = () =>
    script<{ ran: boolean; fonts: string[] }>(`return {
      ran: performance.getEntriesByName("sorvel:math-typeset").length > 0,
      fonts: [...document.fonts].filter((f) => f.family.includes("KaTeX") && f.status === "loaded").map((f) => f.family),
    };`);

  beforeAll(async () => {
    dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-rendering-")));
    file = join(dir, "doc.md");
    writeFileSync(file, PLAIN);
    app = await startSorvel({ args: [file] });
    await until(heading, (t) => t === "Plain", "the first document", 30_000);
    await script(`
      window.__sorvelViolations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__sorvelViolations.push(e.violatedDirective + " " + e.blockedURI));
    `);
  });

  afterAll(async () => {
    await app?.quit();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("shows a document without math without loading the typesetter", async () => {
    const shown = await script<Record<string, unknown>>(`
      const body = document.querySelector(".markdown-body");
      return {
        paragraph: body.querySelector("p").textContent,
        struck: body.querySelector("del")?.textContent ?? null,
        alert: body.querySelector(".markdown-alert-note .markdown-alert-title")?.textContent ?? null,
        note: body.querySelector("section.footnotes li")?.textContent.trim() ?? null,
      };
    `);
    expect(shown).toEqual({
      paragraph: "Text with a price of $5 and $10, struck and 🎉.",
      struck: "struck",
      alert: "Note",
      note: "The note. ↩",
    });
    expect(await typesetter()).toEqual({ ran: false, fonts: [] });
  });

  it("typesets math once a document has some, with the bundled fonts and no policy violation", async () => {
    writeFileSync(file, MATH);
    await until(heading, (t) => t === "Math", "the math document", 30_000);
    const pending = () => script<number>("return document.querySelectorAll('.markdown-body .sorvel-math:not(.sorvel-math-done)').length");
    await until(pending, (n) => n === 0, "the math pass", 30_000);
    const shown = await script<Record<string, unknown>>(`
      const body = document.querySelector(".markdown-body");
      return {
        typeset: body.querySelectorAll(".sorvel-math-done .katex").length,
        errors: [...body.querySelectorAll(".sorvel-math-error")].map((e) => e.textContent),
        errorTitle: body.querySelector(".sorvel-math-error")?.getAttribute("title") ?? "",
        blockLines: [...body.querySelectorAll("div.sorvel-math")].map((e) => e.getAttribute("data-source-line")),
      };
    `);
    expect(shown).toMatchObject({ typeset: 3, errors: ["$\\frac{1}{$"], blockLines: ["4", "10"] });
    expect(shown.errorTitle).toMatch(/^Math error: /);
    // The fonts come from the page itself and are really used.
    await until(() => script<boolean>("return document.fonts.check('16px KaTeX_Main')"), Boolean, "KaTeX's font");
    const loaded = await typesetter();
    expect(loaded.ran).toBe(true);
    expect(loaded.fonts).toContain("KaTeX_Main");
    expect(await script("return window.__sorvelViolations")).toEqual([]);
  });

  it("typesets again at once on a reload, before the document is shown", async () => {
    writeFileSync(file, MATH.replace("# Math", "# Math again"));
    await until(heading, (t) => t === "Math again", "the reload", 30_000);
    expect(await script<number>("return document.querySelectorAll('.markdown-body .sorvel-math:not(.sorvel-math-done)').length")).toBe(0);
  });
});

describe("code blocks of a document shown piece by piece", () => {
  let app: Sorvel;
  let dir: string;
  const script = <T>(code: string, ...args: unknown[]) => app.driver.executeScript(code, ...args) as Promise<T>;

  beforeAll(async () => {
    dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-pieces-")));
    const file = join(dir, "long.md");
    // Long enough to be parsed aside and inserted in pieces.
    // One block whose first line is far wider than the column: its button
    // lies over that line.
    const parts: string[] = ["# Long\n", `\`\`\`ts\nconst wide = "${"w".repeat(400)}";\nconst next = 1;\n\`\`\`\n`];
    for (let i = 0; parts.join("\n").length < 160_000; i++) {
      parts.push(`Paragraph ${i}: ${"words ".repeat(30)}\n\n\`\`\`ts\nconst v${i} = ${i};\n\`\`\`\n`);
    }
    writeFileSync(file, parts.join("\n"));
    app = await startSorvel({ args: [file] });
    await until(
      () => script<number>(`return performance.getEntriesByName("sorvel:rendered").length`),
      (n) => n > 0,
      "the whole document",
      60_000,
    );
  });

  afterAll(async () => {
    await app?.quit();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const clipboard = async () => (await run("xclip", ["-o", "-selection", "clipboard"])).stdout.trimEnd();
  const toScreen = (p: { x: number; y: number }) =>
    script<{ x: number; y: number }>("return { x: arguments[0], y: arguments[1] + window.outerHeight - window.innerHeight }", p.x, p.y).then(
      (q) => [String(Math.round(q.x)), String(Math.round(q.y))],
    );
  // Where the button of the n-th code block is and whether it is drawn:
  // hidden, it is fully transparent; shown, its border and icon have colour.
  // Layered: positioned or translucent, which gives it a layer of its own.
  const button = (n: number) =>
    script<{ right: number; top: number; shown: boolean; layered: boolean; focused: boolean; center: { x: number; y: number } }>(
      `
      const pre = document.querySelectorAll(".markdown-body pre")[arguments[0]];
      const button = pre.querySelector(".sorvel-copy-btn");
      const p = pre.getBoundingClientRect();
      const b = button.getBoundingClientRect();
      const style = getComputedStyle(button);
      const clear = (c) => c === "transparent" || c === "rgba(0, 0, 0, 0)";
      return {
        right: Math.round(p.right - b.right),
        top: Math.round(b.top - p.top),
        shown: style.opacity === "1" && style.visibility === "visible" && !clear(style.borderTopColor) && !clear(style.color),
        layered: style.position !== "static" || style.opacity !== "1",
        focused: document.activeElement === button,
        center: { x: (b.left + b.right) / 2, y: (b.top + b.bottom) / 2 },
      };`,
      n,
    );
  const moveAway = async () => {
    const id = await app.windowId();
    // The window's top left corner, outside any code block.
    await run("xdotool", ["mousemove", "--window", id, "5", "5"]);
  };

  it("shows a code block's copy button in that block's corner when the pointer is over it, and copies the code on a click", async () => {
    const pre = await script<{ x: number; y: number }>(`
      const pre = document.querySelectorAll(".markdown-body pre")[120];
      pre.scrollIntoView({ block: "center" });
      const r = pre.getBoundingClientRect();
      return { x: r.left + 40, y: r.top + r.height / 2 };`);
    const id = await app.windowId();
    await moveAway();
    // Hidden, it has no layer: thousands of them would slow every scroll.
    expect(await button(120)).toMatchObject({ shown: false, layered: false });
    await run("xdotool", ["mousemove", "--window", id, ...(await toScreen(pre))]);
    // 6 px from the block's top and right edges, shown while the pointer is over the block.
    const shown = await until(() => button(120), (b) => b.shown, "the button shown");
    expect({ right: shown.right, top: shown.top }).toEqual({ right: 6, top: 6 });

    await run("xdotool", ["mousemove", "--window", id, ...(await toScreen(shown.center))]);
    await run("xdotool", ["click", "1"]);
    await until(clipboard, (t) => t === "const v119 = 119;", "the block's code copied");
    expect(await script("return document.querySelectorAll('.markdown-body pre')[120].querySelector('.copied') !== null")).toBe(true);

    await moveAway();
    await until(() => button(120), (b) => !b.shown, "the button hidden again once the pointer left");
  });

  it("reaches a copy button with Tab, shows it while it has the focus, and copies with Enter", async () => {
    await moveAway();
    await script(`
      const pres = document.querySelectorAll(".markdown-body pre");
      pres[40].scrollIntoView({ block: "center" });
      pres[40].querySelector(".sorvel-copy-btn").focus();`);
    await app.key("Tab");
    // Shown once its fade has run.
    const focused = await until(() => button(41), (b) => b.focused && b.shown, "the next block's button focused by Tab and shown");
    expect(focused).toMatchObject({ shown: true, right: 6, top: 6 });
    // The pointer is nowhere near: the focus alone shows it.
    expect((await button(40)).shown).toBe(false);
    await app.key("Return");
    await until(clipboard, (t) => t === "const v40 = 40;", "the focused block's code copied");
    const label = await script<string | null>(
      "return document.querySelectorAll('.markdown-body pre')[41].querySelector('.sorvel-copy-btn').getAttribute('aria-label')",
    );
    expect(label).toBe("Copy code");
  });

  it("gives the button no room of its own, and shows it over a first line that runs under it", async () => {
    // The pointer over the block with the wide first line: its button is
    // shown, and it, not the code, is what lies at its centre.
    const id = await app.windowId();
    const over = await script<{ x: number; y: number }>(`
      const pre = document.querySelectorAll(".markdown-body pre")[0];
      pre.scrollIntoView({ block: "center" });
      const r = pre.getBoundingClientRect();
      return { x: r.left + 40, y: r.bottom - 8 };`);
    await run("xdotool", ["mousemove", "--window", id, ...(await toScreen(over))]);
    const shown = await until(() => button(0), (b) => b.shown, "the button shown");
    expect({ right: shown.right, top: shown.top }).toEqual({ right: 6, top: 6 });
    expect(
      await script<boolean>(
        "return document.elementFromPoint(arguments[0], arguments[1])?.closest('.sorvel-copy-btn') === document.querySelector('.markdown-body pre .sorvel-copy-btn')",
        shown.center.x,
        shown.center.y,
      ),
    ).toBe(true);
    // Every block is laid out as without its button: the wide one, a
    // one-line one, whether their buttons are shown or not.
    const layout = () =>
      script<number[][]>(`
        return [0, 1, 2].map((n) => {
          const pre = document.querySelectorAll(".markdown-body pre")[n];
          const p = pre.getBoundingClientRect();
          const c = pre.querySelector("code").getBoundingClientRect();
          const range = document.createRange();
          range.selectNodeContents(pre.querySelector("code"));
          const first = range.getClientRects()[0];
          return [p.height, pre.scrollWidth, pre.clientWidth, c.left - p.left, c.top - p.top, c.width, c.height, first.left - p.left, first.top - p.top];
        });`);
    const withButtons = await layout();
    await script(`
      const style = document.createElement("style");
      style.id = "no-buttons";
      style.textContent = ".markdown-body .sorvel-copy-btn { display: none !important; }";
      document.head.append(style);`);
    const without = await layout();
    await script("document.getElementById('no-buttons').remove()");
    expect(withButtons).toEqual(without);
    // The wide line really is wider than its block.
    const [, scrollWidth, clientWidth] = withButtons[0] ?? [];
    expect(scrollWidth).toBeGreaterThan((clientWidth ?? Infinity) + 100);
  });
});
