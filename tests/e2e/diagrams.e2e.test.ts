import { mkdtempSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sleep, startSorvel, until, type Sorvel } from "./harness";

const fence = (source: string) => "```mermaid\n" + source + "\n```\n\n";

const LINKED = `flowchart LR
  A[Start] --> B[Web]
  B --> C[Script]
  click B "https://example.com" "a web page"
  click C "javascript:window.__sorvelPwned=1"`;
const BROKEN = "flowchart TD\n  A[unclosed --> B";
const HOSTILE = `flowchart TD
  X["<img src=x onerror='window.__sorvelPwned=2'>"] --> Y["<script>window.__sorvelPwned=3</script>"]`;

/** 51 blocks: a linked chart, a broken one, a hostile one, then plain charts. */
function manyDiagrams(title: string): string {
  const plain = Array.from({ length: 48 }, (_, i) => fence(`flowchart LR\n  P${i}a --> P${i}b`));
  return `# ${title}\n\n` + fence(LINKED) + fence(BROKEN) + fence(HOSTILE) + plain.join("") + "The end.\n";
}

interface PassFacts {
  drawn: number;
  code: string[];
  errors: string[];
  last: string | null;
  lastClass: string | null;
  leftovers: number;
  pwned: unknown;
  scriptish: number;
  copyButtons: number;
  zoomButtons: number;
}

describe("diagrams in a document", () => {
  let app: Sorvel;
  let file: string;
  const script = <T>(code: string, ...args: unknown[]) => app.driver.executeScript(code, ...args) as Promise<T>;

  const facts = () =>
    script<PassFacts>(`
      const body = document.querySelector(".markdown-body");
      return {
        drawn: body.querySelectorAll(".sorvel-mermaid > svg").length,
        code: [...body.querySelectorAll("pre > code.language-mermaid")].map((c) => c.textContent),
        errors: [...body.querySelectorAll(".sorvel-mermaid-error")].map((e) => e.textContent),
        last: body.lastElementChild?.textContent ?? null,
        lastClass: body.lastElementChild?.className ?? null,
        leftovers: document.querySelectorAll('body > [id^="dsorvel-mermaid-"], body > [id^="sorvel-mermaid-"]').length,
        pwned: window.__sorvelPwned ?? null,
        scriptish: body.querySelectorAll(".sorvel-mermaid script, .sorvel-mermaid [onerror], .sorvel-mermaid [onclick], .sorvel-mermaid a[href^='javascript'], .sorvel-mermaid a[*|href^='javascript']").length,
        copyButtons: body.querySelectorAll(".sorvel-mermaid > .sorvel-copy-btn:not(.sorvel-zoom-btn)").length,
        zoomButtons: body.querySelectorAll(".sorvel-mermaid > .sorvel-zoom-btn").length,
      };
    `);

  beforeAll(async () => {
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-diagrams-")));
    file = join(dir, "diagrams.md");
    writeFileSync(file, manyDiagrams("Diagrams"));
    app = await startSorvel({ args: [file] });
    await until(() => script<string | null>("return document.querySelector('h1')?.textContent ?? null"), (t) => t === "Diagrams", "the document", 30_000);
  });
  afterAll(async () => app?.quit());

  it("draws the first 50 blocks, the broken one as code under its first error line, and says the rest were left out", async () => {
    const result = await until(facts, (f) => f.lastClass === "sorvel-mermaid-error", "the end of the diagram pass", 30_000);
    expect(result).toMatchObject({
      drawn: 49,
      // A fence's text keeps its closing line break.
      code: [`${BROKEN}\n`, "flowchart LR\n  P47a --> P47b\n"],
      last: "Too many diagrams — rendered the first 50 only",
      leftovers: 0,
      pwned: null,
      scriptish: 0,
      copyButtons: 49,
      zoomButtons: 49,
    });
    expect(result.errors).toHaveLength(2);
    expect(result.errors[0]).toMatch(/^Mermaid render error: \S/);
    expect(result.errors[0]).not.toContain("\n");
    // The message stands right above the broken block, which stays as it was.
    const aboveBroken = await script<string | null>(`
      const code = [...document.querySelectorAll(".markdown-body pre > code.language-mermaid")][0];
      return code.parentElement.previousElementSibling?.className ?? null;
    `);
    expect(aboveBroken).toBe("sorvel-mermaid-error");
  });

  it("draws under the page's content-security policy without a violation, also when the file is redrawn", async () => {
    await script(`
      window.__sorvelViolations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__sorvelViolations.push(e.violatedDirective + " " + e.blockedURI));
    `);
    writeFileSync(file, manyDiagrams("Diagrams again"));
    await until(() => script<string | null>("return document.querySelector('h1')?.textContent ?? null"), (t) => t === "Diagrams again", "the reload", 30_000);
    const result = await until(facts, (f) => f.lastClass === "sorvel-mermaid-error", "the second diagram pass", 30_000);
    expect(result.drawn).toBe(49);
    expect(await script("return window.__sorvelViolations")).toEqual([]);
  });

  it("copies a diagram's source from its copy button without opening the lightbox", async () => {
    const button = await app.driver.findElement(By.css(".sorvel-mermaid > .sorvel-copy-btn:not(.sorvel-zoom-btn)"));
    await app.driver.executeScript("arguments[0].click()", button);
    await until(() => button.getAttribute("class"), (c) => c?.includes("copied") ?? false, "the copied state", 30_000);
    expect(await script("return document.querySelector('.figure-lightbox') !== null")).toBe(false);
  });

  it("opens a clicked diagram in the lightbox at 100 %, with its links inert", async () => {
    await app.driver.findElement(By.css(".markdown-body .sorvel-mermaid > svg")).click();
    await until(() => script<boolean>("return document.querySelector('.figure-lightbox') !== null"), Boolean, "the lightbox", 30_000);
    const shown = await script<{ label: string; links: number; withHref: number }>(`
      const stage = document.querySelector(".figure-lightbox-stage");
      return {
        label: document.querySelector(".figure-lightbox-scale").textContent,
        links: stage.querySelectorAll("a").length,
        withHref: [...stage.querySelectorAll("a")].filter((a) => a.hasAttribute("href") || a.hasAttributeNS("http://www.w3.org/1999/xlink", "href")).length,
      };
    `);
    expect(shown.label).toBe("100%");
    expect(shown.links).toBeGreaterThan(0);
    expect(shown.withHref).toBe(0);
  });

  it("fits the drawing to the window less the margin, and steps the scale by 1.25", async () => {
    const label = () => script<string>("return document.querySelector('.figure-lightbox-scale').textContent");
    const tool = (title: string) => app.driver.findElement(By.css(`.figure-lightbox-tool[title="${title}"]`));

    await (await tool("Fit")).click();
    const expected = await script<number>(`
      const view = document.querySelector(".figure-lightbox-viewport");
      const box = document.querySelector(".figure-lightbox-stage svg").viewBox.baseVal;
      const fit = Math.min((view.clientWidth - 48) / box.width, (view.clientHeight - 48) / box.height);
      return Math.round(Math.min(8, Math.max(0.25, fit)) * 100);
    `);
    expect(await label()).toBe(`${expected}%`);
    const width = await script<string>("return document.querySelector('.figure-lightbox-stage svg').style.width");
    const viewBoxWidth = await script<number>("return document.querySelector('.figure-lightbox-stage svg').viewBox.baseVal.width");
    expect(parseFloat(width) / viewBoxWidth).toBeCloseTo(expected / 100, 1);

    await (await tool("Actual size")).click();
    expect(await label()).toBe("100%");
    for (let i = 0; i < 5; i++) await (await tool("Zoom in")).click();
    expect(await label()).toBe("305%");
    await (await tool("Zoom out")).click();
    expect(await label()).toBe("244%");
  });

  it("closes only the lightbox on Escape", async () => {
    await script(`
      window.__sorvelEscapes = 0;
      window.addEventListener("keydown", (e) => { if (e.key === "Escape") window.__sorvelEscapes++; });
    `);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await until(() => script<boolean>("return document.querySelector('.figure-lightbox') === null"), Boolean, "the lightbox to close", 30_000);
    expect(await script("return window.__sorvelEscapes")).toBe(0);
    expect(await script("return document.querySelector('h1')?.textContent")).toBe("Diagrams again");
  });
});
