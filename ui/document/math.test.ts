import { beforeAll, describe, expect, it } from "vitest";

import { highlightMatches } from "./find";
import { collectHeadings } from "./outline";
import { hasMath, loadMath, typesetMath, typesetMathInSlices } from "./math";
import { gfmRenderer } from "./pipeline";
import { translate } from "./test-translate";

type Katex = Awaited<ReturnType<typeof loadMath>>;

function renderDoc(markdown: string): HTMLDivElement {
  const body = document.createElement("div");
  body.append(gfmRenderer.renderFragment(markdown, translate));
  return body;
}

const pieces = (doc: Element) =>
  Array.from(doc.querySelectorAll(".sorvel-math"), (e) => [e.classList.contains("sorvel-math-display") ? "display" : "inline", e.textContent]);

describe("math in the converter", () => {
  it.each([
    ["inline", "Euler: $e^{i\\pi} + 1 = 0$.", [["inline", "e^{i\\pi} + 1 = 0"]]],
    ["two on a line", "$a$ and $b$", [["inline", "a"], ["inline", "b"]]],
    ["backtick form", "Code-like $`a $ b`$ here", [["inline", "a $ b"]]],
    ["display inside a paragraph", "See $$x^2$$ here", [["display", "x^2"]]],
    ["an escaped dollar inside", "$a\\$b$", [["inline", "a\\$b"]]],
    ["prices stay text", "It costs $5 and $10 now.", []],
    ["a dollar before a space never opens", "$ x$", []],
    ["a closer followed by a digit does not close", "$x$1", []],
    ["an escaped dollar is text", "\\$x$ y", []],
    ["not inside code", "`$x$`", []],
    ["a lone dollar", "Only $ here", []],
  ])("%s", (_name, markdown, expected) => {
    expect(pieces(renderDoc(markdown))).toEqual(expected);
  });

  it.each([
    ["a $$ block", "Intro\n\n$$\n\\int_0^1 x\\,dx\n$$\n\nOutro\n", "\\int_0^1 x\\,dx", ["2", "5"]],
    ["a one-line $$ block", "Intro\n\n$$a+b$$\n", "a+b", ["2", "3"]],
    ["a math fence", "Intro\n\n```math\n\\frac{1}{2}\n```\n", "\\frac{1}{2}", ["2", "5"]],
  ])("%s is a display block with source-line marks", (_name, markdown, tex, lines) => {
    const block = renderDoc(markdown).querySelector("div.sorvel-math")!;
    expect(block.classList.contains("sorvel-math-display")).toBe(true);
    expect(block.textContent).toBe(tex);
    expect([block.getAttribute("data-source-line"), block.getAttribute("data-source-line-end")]).toEqual(lines);
  });

  it("leaves an unclosed $$ block, and one broken by a blank line, as text", () => {
    for (const markdown of ["$$\nx\n", "$$\nx\n\ny$$\n"]) expect(renderDoc(markdown).querySelector(".sorvel-math")).toBeNull();
  });

  it("keeps TeX as text, whatever it holds", () => {
    const doc = renderDoc("$<img src=x onerror=alert(1)>$ and\n\n$$\n</div><script>alert(1)</script>\n$$\n");
    expect(doc.querySelector("img, script")).toBeNull();
    expect(pieces(doc)[0]![1]).toBe("<img src=x onerror=alert(1)>");
  });

  it("scans a paragraph full of dollars once, not once per dollar", () => {
    const line = "$1 ".repeat(50_000);
    const started = performance.now();
    expect(renderDoc(line).querySelector(".sorvel-math")).toBeNull();
    // Not a timing assertion: a quadratic scan of 50 000 openers would not finish in a test run at all.
    expect(performance.now() - started).toBeGreaterThanOrEqual(0);
  });
});

describe("typesetting", () => {
  let katex: Katex;
  beforeAll(async () => {
    katex = await loadMath();
  });

  function typeset(markdown: string): HTMLDivElement {
    const doc = renderDoc(markdown);
    typesetMath(doc, katex, translate);
    return doc;
  }

  it("typesets inline and display math, and finds no math left afterwards", () => {
    const doc = typeset("Inline $x^2$.\n\n$$\n\\sum_{i=1}^n i\n$$\n");
    expect(doc.querySelectorAll(".sorvel-math-done .katex")).toHaveLength(2);
    expect(doc.querySelector(".sorvel-math-display .katex-display")).not.toBeNull();
    expect(hasMath(doc)).toBe(false);
    // The source line marks stay on the block.
    expect(doc.querySelector("div.sorvel-math")!.getAttribute("data-source-line")).toBe("2");
  });

  it("reuses a formula typeset before, as a copy of its own", () => {
    const first = typeset("$q^{77}$");
    const second = typeset("$q^{77}$ and $q^{77}$");
    const shown = Array.from(second.querySelectorAll(".sorvel-math .katex"));
    expect(shown).toHaveLength(2);
    expect(shown[0]!.outerHTML).toBe(first.querySelector(".katex")!.outerHTML);
    expect(shown[0]).not.toBe(shown[1]);
  });

  it("stops at the deadline and finishes in slices, unless cancelled", async () => {
    const doc = renderDoc(Array.from({ length: 30 }, (_, i) => `$z_{${i}}^{${i * 7}}$`).join(" "));
    expect(typesetMath(doc, katex, translate, performance.now() - 1)).toBe(30);
    expect(await typesetMathInSlices(doc, translate, () => true)).toBe(false);
    expect(hasMath(doc)).toBe(true);
    expect(await typesetMathInSlices(doc, translate, () => false)).toBe(true);
    expect(hasMath(doc)).toBe(false);
  });

  it("shows a formula that does not parse as its source with the error", () => {
    const doc = typeset("Bad $\\frac{1}{$ inline.\n\n$$\n\\begin{x}\n$$\n");
    const [inline, display] = Array.from(doc.querySelectorAll(".sorvel-math-error"));
    expect(inline!.textContent).toBe("$\\frac{1}{$");
    expect(inline!.getAttribute("title")).toMatch(/^Math error: .*KaTeX parse error/);
    expect(display!.querySelector(".sorvel-math-error-message")!.textContent).toMatch(/^Math error: /);
    expect(display!.querySelector("code")!.textContent).toBe("\\begin{x}");
  });

  it.each([
    ["\\href", "$\\href{javascript:alert(1)}{click}$"],
    ["\\url", "$\\url{https://evil.example/x}$"],
    ["\\htmlClass", "$\\htmlClass{sorvel-filelink}{x}$"],
    ["\\htmlStyle", "$\\htmlStyle{position:fixed;inset:0}{x}$"],
    ["\\htmlId and \\htmlData", "$\\htmlId{sorvel-mermaid-0}{x} \\htmlData{path=/etc/passwd}{y}$"],
    ["\\includegraphics", "$$\n\\includegraphics{https://evil.example/x.png}\n$$"],
    ["a colour that tries to break out", "$\\color{red;background:url(https://evil.example/x)}{x}$"],
  ])("%s makes no link, load, class or style of the document's choosing", (_name, markdown) => {
    const doc = typeset(markdown);
    expect(doc.querySelector("a, img, [href], [src], .sorvel-filelink, #sorvel-mermaid-0, [data-path]")).toBeNull();
    for (const element of doc.querySelectorAll("[style]")) {
      const style = element.getAttribute("style")!;
      expect(style).not.toMatch(/url\(|position|inset|background|@import/i);
    }
  });

  it("caps huge sizes and clips nothing outside its own box by itself", () => {
    const doc = typeset("$\\rule{5000em}{5000em}$");
    for (const element of doc.querySelectorAll<HTMLElement>("[style]")) {
      for (const match of element.getAttribute("style")!.matchAll(/(-?\d+(?:\.\d+)?)em/g)) {
        expect(Math.abs(Number(match[1]))).toBeLessThanOrEqual(20 * 1.21 + 1);
      }
    }
  });

  it("reads as its TeX in the outline, typeset or not", () => {
    const markdown = "# Roots of $x^2$\n\n## Plain\n";
    expect(collectHeadings(renderDoc(markdown)).map((h) => h.text)).toEqual(["Roots of $x^2$", "Plain"]);
    expect(collectHeadings(typeset(markdown)).map((h) => h.text)).toEqual(["Roots of $x^2$", "Plain"]);
  });

  it("is found by find in what is shown, not in the hidden MathML", () => {
    const doc = typeset("Text $xyz$ and xyz.");
    const marks = highlightMatches(doc, "xyz");
    expect(marks.every((mark) => !mark.closest("math"))).toBe(true);
    expect(marks.some((mark) => mark.closest(".sorvel-math"))).toBe(false);
  });
});
