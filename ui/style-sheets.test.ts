import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const ui = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

function files(dir: string, ext: RegExp): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? files(join(dir, e.name), ext) : ext.test(e.name) ? [join(dir, e.name)] : [],
  );
}

/** Every style sheet the page loads: its own, and those it takes from packages. */
function pageSheets(): Map<string, string> {
  const own = files(ui, /\.css$/);
  const fromPackages = new Set<string>();
  for (const source of [...own, ...files(ui, /\.tsx?$/).filter((f) => !/\.test\.tsx?$/.test(f))]) {
    for (const m of readFileSync(source, "utf8").matchAll(/(?:@import|import)\s+["']([^"'.][^"']*\.css)["']/g)) {
      fromPackages.add(require.resolve(m[1] ?? ""));
    }
  }
  return new Map([...own, ...fromPackages].map((f) => [f, readFileSync(f, "utf8")]));
}

/** The selectors of a sheet's style rules, one by one. */
function selectors(css: string): string[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "").replace(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g, '""');
  const out: string[] = [];
  for (const m of text.matchAll(/([^{};]+)\{/g)) {
    const prelude = (m[1] ?? "").trim();
    if (prelude.startsWith("@") || /^(from|to|\d+%)/.test(prelude)) continue;
    out.push(...prelude.split(",").map((s) => s.trim().replace(/\s+/g, " ")));
  }
  return out;
}

describe("the page's style sheets", () => {
  const sheets = pageSheets();

  it("are all found, the packages' included", () => {
    const names = [...sheets.keys()].map((f) => f.replace(/.*node_modules\//, ""));
    expect(names).toEqual(
      expect.arrayContaining([
        "github-markdown-css/github-markdown.css",
        "highlight.js/styles/github.css",
        "katex/dist/katex.min.css",
      ]),
    );
    expect(names.some((n) => n.endsWith("ui/style.css"))).toBe(true);
  });

  // A rule whose subject is any element's ::before or ::after makes the
  // engine compute those pseudo-elements' style for every element of a
  // document, which tripled the time spent styling a long one.
  it("give no ::before or ::after to every element", () => {
    const universal = /(^|[\s>+~(])\*?::?(before|after)\b/;
    const found = [...sheets].flatMap(([file, css]) =>
      selectors(css)
        .filter((s) => universal.test(s))
        .map((s) => `${file}: ${s}`),
    );
    expect(found).toEqual([]);
    // The check itself sees such rules where they are.
    expect(selectors("*, *::before, ::after { box-sizing: border-box } .x :before {}").filter((s) => universal.test(s)))
      .toEqual(["*::before", "::after", ".x :before"]);
  });
});
