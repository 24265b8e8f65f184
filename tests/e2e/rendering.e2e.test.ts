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
    const parts: string[] = ["# Long\n"];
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

  it("shows a code block's copy button in that block's corner when the pointer is over it", async () => {
    const pre = await script<{ x: number; y: number }>(`
      const pre = document.querySelectorAll(".markdown-body pre")[120];
      pre.scrollIntoView({ block: "center" });
      const r = pre.getBoundingClientRect();
      return { x: r.left + 40, y: r.top + r.height / 2 + window.outerHeight - window.innerHeight };`);
    const id = await app.windowId();
    await run("xdotool", ["mousemove", "--window", id, String(Math.round(pre.x)), String(Math.round(pre.y))]);
    const placed = () =>
      script<{ right: number; top: number; opacity: string }>(`
        const pre = document.querySelectorAll(".markdown-body pre")[120];
        const button = pre.querySelector(".sorvel-copy-btn");
        const p = pre.getBoundingClientRect();
        const b = button.getBoundingClientRect();
        return { right: Math.round(p.right - b.right), top: Math.round(b.top - p.top), opacity: getComputedStyle(button).opacity };`);
    // 6 px from the block's top and right edges, shown while the pointer is over the block.
    expect(await until(placed, (p) => p.opacity === "1", "the button shown")).toEqual({ right: 6, top: 6, opacity: "1" });
  });
});
