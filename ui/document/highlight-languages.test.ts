import type { HLJSApi, LanguageFn } from "highlight.js";
import common from "highlight.js/lib/common";
import MarkdownIt from "markdown-it";
import { describe, expect, it, vi } from "vitest";

import {
  BUNDLED_GRAMMARS,
  COMMON_GRAMMARS,
  EMBEDDED_GRAMMARS,
  GRAMMAR_ALIASES,
  type GrammarLoaders,
  createLazyHighlighter,
  hasLanguage as pageHasLanguage,
  hljs as pageHljs,
  languagesOf,
} from "./highlight-languages";

/** Real loaders that count their calls; `fail` names grammars whose load rejects. */
function countingLoaders(fail: string[] = []) {
  const calls: string[] = [];
  const loaders: GrammarLoaders = Object.fromEntries(
    Object.entries(COMMON_GRAMMARS).map(([grammar, load]) => [
      grammar,
      () => {
        calls.push(grammar);
        return fail.includes(grammar) ? Promise.reject(new Error(`no ${grammar}`)) : load();
      },
    ]),
  );
  return { loaders, calls };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** What the page's fence highlighter does with a code block and a language. */
function highlightLike(hljs: HLJSApi, code: string, language: string): string {
  if (!language || !hljs.getLanguage(language)) return "";
  return hljs.highlight(code, { language, ignoreIllegals: true }).value;
}

/** A small text in each grammar, reaching into every grammar it embeds. */
const SAMPLES: Record<string, string> = {
  bash: 'for f in *.md; do echo "$f ${HOME}" | grep -v x; done # note\n',
  c: "#include <stdio.h>\nint main(void) { printf(\"%d\\n\", 1); return 0; }\n",
  cpp: "template <class T> struct S { std::vector<T> v; auto f() const -> int { return 0; } };\n",
  csharp: "public class A { public async Task<int> F() => await G(); } // c#\n",
  css: "@media (min-width: 2em) { a:hover > b::before { color: #fff !important; } }\n",
  diff: "--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n-old\n+new\n",
  go: "package main\nfunc main() { ch := make(chan int); go func() { ch <- 1 }() }\n",
  graphql: "query Q($id: ID!) { user(id: $id) { name ...F } }\n",
  ini: "[section]\nkey = \"value\" ; comment\n[[array]]\nn = 1\n",
  java: "@Override public static <T> List<T> f(final int x) throws E { return null; }\n",
  javascript:
    "const page = html`<p class=\"a\">${x}</p>`;\nconst s = css`a { color: red; }`;\n" +
    "const q = gql`query { a }`;\nconst el = <div className=\"x\">{y}</div>;\n",
  json: '{"a": [1, 2.5e3, true, null], "b": {"c": "d"}} // x\n',
  kotlin: "data class P(val x: Int) { fun f() = listOf(1).map { it * 2 } }\n",
  less: "@c: #333; .m(@a) { color: @a; } .x { .m(@c); &:hover { width: ~'calc(1px)'; } }\n",
  lua: "local function f(t) for k, v in pairs(t) do print(k, v) end end -- c\n",
  makefile: "CC := gcc\nall: main.o\n\t$(CC) -o $@ $^ # link\n",
  markdown: "# Title\n\nSome *em* and <b class=\"x\">html</b> with <script>var a = 1;</script>\n\n```js\nx\n```\n",
  objectivec: "@interface A : NSObject\n- (void)f:(int)x;\n@end\n",
  perl: "my %h = (a => 1); foreach my $k (keys %h) { print \"$k\\n\" if $k =~ /a/; }\n",
  php: "<?php\nnamespace A;\nfunction f(array $a): ?int { return $a['x'] ?? null; }\n",
  "php-template": '<div class="a"><?php echo $x; ?></div>\n<script>var y = 1;</script>\n',
  plaintext: "just <text> here\n",
  python: "@dataclass\nclass A:\n    def f(self, x: int = 1) -> str:\n        return f\"{x!r}\"\n",
  "python-repl": ">>> def f(x):\n...     return x * 2\n>>> f(2)\n4\n",
  r: "f <- function(x, ...) { if (is.null(x)) NA else x %in% c(1L, 2) }\n",
  ruby: "class A < B\n  def f(x) = x.map { |y| \"#{y}\" }\nend\n",
  rust: "fn main() { let v: Vec<u8> = vec![1]; println!(\"{}\", v.len()); } // x\n",
  scss: "$c: red; @mixin m($a) { color: $a; } .x { @include m($c); &:hover { b { color: darken($c, 5%); } } }\n",
  shell: "$ ls -la /tmp | grep \"x\"\ntotal 0\n$ echo $HOME\n",
  sql: "SELECT a, COUNT(*) FROM t WHERE b LIKE 'x%' GROUP BY a HAVING COUNT(*) > 1;\n",
  swift: "struct S: P { var x: Int? = nil; func f() async throws -> String { \"\\(x)\" } }\n",
  typescript:
    "interface A<T> { x: T }\nconst t = html`<b>${1}</b>`;\nconst s = css`b { margin: 0 }`;\n" +
    "const q = gql`{ a }`;\nconst e = <A x={1} />;\n",
  vbnet: "Public Function F(ByVal x As Integer) As String\n  Return CStr(x) ' c\nEnd Function\n",
  wasm: "(module (func $f (param i32) (result i32) local.get 0 i32.const 1 i32.add))\n",
  xml:
    '<!DOCTYPE html>\n<html><head><style>a { color: red; }</style>\n' +
    '<script>const t = html`<i>${1}</i>`; const g = gql`{ a }`;</script></head>\n' +
    '<body class="x">&amp; <!-- c --></body></html>\n',
  yaml: "key: value\nlist:\n  - <%= ENV['HOME'] %>\n  - !tag 1.5\nanchor: &a {x: y}\n",
};

/** The grammars a definition hands parts of its text to, found in its mode tree. */
function embeddedIn(definition: object): Set<string> {
  const found = new Set<string>();
  const seen = new Set<object>();
  const walk = (mode: unknown) => {
    if (typeof mode !== "object" || mode === null || seen.has(mode)) return;
    seen.add(mode);
    const { subLanguage, contains, variants, starts } = mode as Record<string, unknown>;
    for (const name of typeof subLanguage === "string" ? [subLanguage] : Array.isArray(subLanguage) ? subLanguage : []) {
      found.add(name as string);
    }
    for (const child of [...(Array.isArray(contains) ? contains : []), ...(Array.isArray(variants) ? variants : []), starts]) {
      walk(child);
    }
  };
  walk(definition);
  return found;
}

describe("the grammar table", () => {
  it("holds exactly highlight.js's common set, each name and alias leading to its grammar", () => {
    const expected: [string, string][] = [];
    for (const grammar of common.listLanguages()) {
      expected.push([grammar, grammar]);
      for (const alias of common.getLanguage(grammar)!.aliases ?? []) expected.push([alias.toLowerCase(), grammar]);
    }
    const ours: [string, string][] = Object.keys(COMMON_GRAMMARS).map((grammar) => [grammar, grammar]);
    for (const [grammar, aliases] of Object.entries(GRAMMAR_ALIASES)) {
      for (const alias of aliases) ours.push([alias, grammar]);
    }
    expect(ours.sort()).toEqual(expected.sort());
  });

  it("loads, for every grammar, the grammar highlight.js registers under that name", async () => {
    const lazy = createLazyHighlighter();
    await lazy.loadAllLanguages();
    expect(lazy.hljs.listLanguages().sort()).toEqual(common.listLanguages().sort());
    for (const grammar of common.listLanguages()) {
      expect(lazy.hljs.getLanguage(grammar)!.name, grammar).toBe(common.getLanguage(grammar)!.name);
      expect(lazy.hljs.getLanguage(grammar)!.aliases ?? []).toEqual(common.getLanguage(grammar)!.aliases ?? []);
    }
  });

  it("lists every grammar of the set that another one embeds", () => {
    const set = new Set(common.listLanguages());
    for (const grammar of common.listLanguages()) {
      const embedded = [...embeddedIn(common.getLanguage(grammar)!)].filter((name) => set.has(name) && name !== grammar);
      expect(embedded.sort(), grammar).toEqual([...(EMBEDDED_GRAMMARS[grammar] ?? [])].sort());
    }
  });

  it("is a fresh instance, untouched by highlight.js's prebuilt common bundle", () => {
    expect(pageHljs).not.toBe(common);
    expect(common.listLanguages()).toHaveLength(36);
  });
});

describe("ensureLanguages", () => {
  it.each([
    ["a grammar's own name", "css", ["css"]],
    ["an alias in any letter case", "YML", ["yaml", "ruby"]],
    ["a grammar that embeds others, with theirs in turn", "html", ["xml", "css", "javascript", "graphql"]],
    ["a shell session", "console", ["shell", "bash"]],
  ])("loads %s", async (_case, name, grammars) => {
    const { loaders, calls } = countingLoaders();
    const lazy = createLazyHighlighter(loaders);
    expect(lazy.hasLanguage(name)).toBe(false);
    await lazy.ensureLanguages([name]);
    expect(calls.sort()).toEqual(grammars.sort());
    expect(lazy.hasLanguage(name)).toBe(true);
  });

  it("tells which names are still to load: known ones not yet highlightable", async () => {
    const { loaders } = countingLoaders();
    const lazy = createLazyHighlighter(loaders);
    const names = ["TS", "mermaid", "python", "__proto__"];
    expect(lazy.languagesToLoad(names)).toEqual(["TS", "python"]);
    await lazy.ensureLanguages(["ts"]);
    expect(lazy.languagesToLoad(names)).toEqual(["python"]);
  });

  it("ignores names outside the set, and names that are not a grammar's", async () => {
    const { loaders, calls } = countingLoaders();
    const lazy = createLazyHighlighter(loaders);
    await lazy.ensureLanguages(["mermaid", "haskell", "", "constructor", "__proto__", "toString", "hasOwnProperty"]);
    expect(calls).toEqual([]);
    expect(lazy.hljs.listLanguages()).toEqual([]);
    expect(lazy.hasLanguage("mermaid")).toBe(false);
  });

  it("loads each grammar once, whether asked twice in turn or by calls running together", async () => {
    const { loaders, calls } = countingLoaders();
    const lazy = createLazyHighlighter(loaders);
    await Promise.all([lazy.ensureLanguages(["js"]), lazy.ensureLanguages(["html", "javascript"]), lazy.ensureLanguages(["css"])]);
    await lazy.ensureLanguages(["jsx", "xml", "css"]);
    expect(calls.sort()).toEqual(["css", "graphql", "javascript", "xml"]);
    expect(lazy.hljs.listLanguages().sort()).toEqual(["css", "graphql", "javascript", "xml"]);
  });

  it("shows a grammar only once the grammars it embeds have arrived too", async () => {
    const css = deferred<{ default: LanguageFn }>();
    const lazy = createLazyHighlighter({ ...COMMON_GRAMMARS, css: () => css.promise });
    const html = lazy.ensureLanguages(["html"]);
    let graphqlReady = false;
    const other = lazy.ensureLanguages(["graphql"]).then(() => (graphqlReady = lazy.hasLanguage("graphql")));
    await other;
    expect(graphqlReady).toBe(true);
    expect(lazy.hasLanguage("html")).toBe(false);
    expect(lazy.hasLanguage("javascript")).toBe(false);
    css.resolve(await COMMON_GRAMMARS.css!());
    await html;
    expect(["html", "javascript", "css"].map(lazy.hasLanguage)).toEqual([true, true, true]);
  });

  it("leaves a grammar that fails to load unhighlighted, keeps the others and tries again later", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { loaders, calls } = countingLoaders(["go"]);
    const lazy = createLazyHighlighter(loaders);
    await expect(lazy.ensureLanguages(["go", "rust"])).resolves.toBeUndefined();
    expect(lazy.hasLanguage("go")).toBe(false);
    expect(lazy.hasLanguage("rust")).toBe(true);
    expect(warn).toHaveBeenCalledWith(expect.stringMatching(/^\[sorvel\] .*"go"/), expect.any(Error));
    await lazy.ensureLanguages(["golang"]);
    expect(calls.filter((grammar) => grammar === "go")).toHaveLength(2);
  });

  it("treats a loader that throws at once like one that rejects", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const lazy = createLazyHighlighter({
      ...COMMON_GRAMMARS,
      lua: () => {
        throw new Error("chunk missing");
      },
    });
    await expect(lazy.ensureLanguages(["lua", "sql"])).resolves.toBeUndefined();
    expect([lazy.hasLanguage("lua"), lazy.hasLanguage("sql")]).toEqual([false, true]);
  });
});

describe("highlighting with grammars loaded on demand", () => {
  it("has a sample for every grammar of the set", () => {
    expect(Object.keys(SAMPLES).sort()).toEqual(common.listLanguages().sort());
  });

  it.each(Object.keys(SAMPLES))("gives %s the same HTML as the whole common set", async (grammar) => {
    const lazy = createLazyHighlighter();
    await lazy.ensureLanguages([grammar]);
    const sample = SAMPLES[grammar]!;
    const expected = highlightLike(common, sample, grammar);
    if (grammar !== "plaintext") expect(expected).toContain("hljs-");
    expect(highlightLike(lazy.hljs, sample, grammar)).toBe(expected);
  });

  // The samples must reach into each embedded grammar, or the test above
  // would pass without the grammar's dependencies.
  it.each(Object.entries(EMBEDDED_GRAMMARS).flatMap(([grammar, embedded]) => embedded.map((e) => [grammar, e])))(
    "needs %s's embedded %s for that HTML",
    async (grammar, embedded) => {
      const { [embedded]: _left, ...loaders } = COMMON_GRAMMARS;
      const lazy = createLazyHighlighter(loaders);
      await lazy.ensureLanguages([grammar]);
      const sample = SAMPLES[grammar]!;
      expect(highlightLike(lazy.hljs, sample, grammar)).not.toBe(highlightLike(common, sample, grammar));
    },
  );

  it("renders a document's fences as with every grammar registered, after loading only what it names", async () => {
    const fences = Object.entries(SAMPLES).map(([grammar, code]) => {
      const alias = GRAMMAR_ALIASES[grammar]?.[0]?.toUpperCase() ?? grammar;
      return "````" + alias + " title=x\n" + code + "````\n";
    });
    const markdown = ["# Code", ...fences, "> ```mermaid\n> graph TD\n> ```", "~~~nosuch\nx\n~~~"].join("\n");
    const converter = (hljs: HLJSApi) =>
      new MarkdownIt({ html: true, langPrefix: "language-", highlight: (code, lang) => highlightLike(hljs, code, lang) });

    const lazy = createLazyHighlighter();
    const md = converter(lazy.hljs);
    const tokens = md.parse(markdown, {});
    await lazy.ensureLanguages(languagesOf(tokens));
    expect(lazy.hljs.listLanguages().sort()).toEqual(common.listLanguages().sort());
    expect(md.renderer.render(tokens, md.options, {})).toBe(converter(common).render(markdown));
  });
});

describe("grammars that come with the page", () => {
  it("are highlight.js's own, and bring every grammar they embed", async () => {
    for (const [grammar, define] of Object.entries(BUNDLED_GRAMMARS)) {
      expect(define, grammar).toBe((await COMMON_GRAMMARS[grammar]!()).default);
      for (const embedded of EMBEDDED_GRAMMARS[grammar] ?? []) expect(BUNDLED_GRAMMARS, `${grammar} embeds`).toHaveProperty(embedded);
    }
  });

  it("are set up only once something asks for them, each with what it embeds", () => {
    const lazy = createLazyHighlighter(COMMON_GRAMMARS, BUNDLED_GRAMMARS);
    expect(lazy.hljs.listLanguages()).toEqual([]);
    expect(lazy.hasLanguage("SH")).toBe(true);
    expect(lazy.hljs.listLanguages()).toEqual(["bash"]);
    expect(lazy.hljs.getLanguage("tsx")?.name).toBe("TypeScript");
    expect(lazy.hljs.listLanguages().sort()).toEqual(["bash", "css", "graphql", "javascript", "typescript", "xml"]);
    // Nothing that was highlighted before can come out otherwise.
    expect(lazy.grammarsVersion()).toBe(0);
  });

  it.each([
    ["shell commands", "sh", "bash"],
    ["JSON", "jsonc", "json"],
    ["JavaScript, with the HTML, CSS and GraphQL it embeds", "js", "javascript"],
    ["TypeScript", "TS", "typescript"],
    ["Python", "py", "python"],
    ["YAML, with the Ruby it embeds", "yml", "yaml"],
    ["HTML", "html", "xml"],
  ])("highlight %s at once, as the whole common set does, loading nothing", async (_case, name, grammar) => {
    const { loaders, calls } = countingLoaders();
    const lazy = createLazyHighlighter(loaders, BUNDLED_GRAMMARS);
    expect(lazy.languagesToLoad([name])).toEqual([]);
    const sample = SAMPLES[grammar]!;
    expect(highlightLike(lazy.hljs, sample, name)).toBe(highlightLike(common, sample, grammar));
    await lazy.ensureLanguages([name]);
    expect(calls).toEqual([]);
  });

  it("leave a grammar that embeds one of them to load alone, and count it", async () => {
    const { loaders, calls } = countingLoaders();
    const lazy = createLazyHighlighter(loaders, BUNDLED_GRAMMARS);
    expect(lazy.languagesToLoad(["md"])).toEqual(["md"]);
    await lazy.ensureLanguages(["md"]);
    expect(calls).toEqual(["markdown"]);
    expect(lazy.grammarsVersion()).toBe(1);
    expect(highlightLike(lazy.hljs, SAMPLES.markdown!, "md")).toBe(highlightLike(common, SAMPLES.markdown!, "markdown"));
  });

  it("are the page's: its highlighter knows them without loading", () => {
    expect(["sh", "json", "js", "ts", "py", "yaml"].every(pageHasLanguage)).toBe(true);
  });
});

describe("languagesOf", () => {
  const md = new MarkdownIt();
  const names = (markdown: string) => languagesOf(md.parse(markdown, {}));

  it.each([
    ["the first word of the info string", "```python extra {.x}\nx\n```", ["python"]],
    ["tildes, and white space around the info string", "~~~   Ruby\tx\n~~~", ["Ruby"]],
    ["backslash escapes and entities resolved", "```c\\+\\+\nx\n```\n\n```&#x70;ython\nx\n```", ["c++", "python"]],
    ["fences inside quotes and lists", "> ```go\n> x\n> ```\n\n- ```rust\n  x\n  ```", ["go", "rust"]],
    ["each name once", "```js\na\n```\n\n```js\nb\n```\n\n```JS\nc\n```", ["js", "JS"]],
    ["nothing for fences without a language", "```\nx\n```\n\n```   \nx\n```", []],
    ["nothing for indented code or inline code", "    code\n\n`js` and ```js x```", []],
    ["what is not a fence at all", "``js\nx\n``", []],
  ])("takes %s", (_case, markdown, expected) => {
    expect(names(markdown)).toEqual(expected);
  });

  it("names the same language markdown-it writes into the code's class", () => {
    const markdown = "```a&amp;b\\!c   more\nx\n```\n\n~~~ &#9; tab\nx\n~~~";
    const classes = [...md.render(markdown).matchAll(/class="language-([^"]*)"/g)].map((m) => m[1]);
    expect(names(markdown)).toEqual(classes.map((c) => c!.replace(/&amp;/g, "&")));
  });
});
