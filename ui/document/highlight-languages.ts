import type { HLJSApi, LanguageFn } from "highlight.js";
import core from "highlight.js/lib/core";
import bash from "highlight.js/lib/languages/bash";
import css from "highlight.js/lib/languages/css";
import graphql from "highlight.js/lib/languages/graphql";
import javascript from "highlight.js/lib/languages/javascript";
import json from "highlight.js/lib/languages/json";
import python from "highlight.js/lib/languages/python";
import ruby from "highlight.js/lib/languages/ruby";
import typescript from "highlight.js/lib/languages/typescript";
import xml from "highlight.js/lib/languages/xml";
import yaml from "highlight.js/lib/languages/yaml";
import MarkdownIt, { type Token } from "markdown-it";

/**
 * The highlighter and its grammars, loaded on first need.
 *
 * The page carries highlight.js's common set of languages, but registering
 * all of them at start costs start-up time and bundle size for documents
 * that mostly have no code, or code in one or two languages. Each grammar is
 * a chunk of its own; a render first asks for the languages its fences name
 * (`languagesOf`, then `ensureLanguages`), and the highlighter's synchronous
 * check (`hasLanguage`) sees a grammar only once it and every grammar it
 * embeds are registered, so the output is the same as with all of them
 * registered from the start.
 *
 * The few languages READMEs name most come with the page instead
 * (`BUNDLED_GRAMMARS`): a document that names only those is highlighted in
 * its first pass, without waiting for a chunk to load while it is shown.
 */

type GrammarModule = { default: LanguageFn };
export type GrammarLoaders = Readonly<Record<string, () => Promise<GrammarModule>>>;

/**
 * highlight.js's common set, by the name it registers each grammar under.
 * The import paths are literal so that the bundler makes each one a chunk.
 */
export const COMMON_GRAMMARS: GrammarLoaders = {
  bash: () => import("highlight.js/lib/languages/bash"),
  c: () => import("highlight.js/lib/languages/c"),
  cpp: () => import("highlight.js/lib/languages/cpp"),
  csharp: () => import("highlight.js/lib/languages/csharp"),
  css: () => import("highlight.js/lib/languages/css"),
  diff: () => import("highlight.js/lib/languages/diff"),
  go: () => import("highlight.js/lib/languages/go"),
  graphql: () => import("highlight.js/lib/languages/graphql"),
  ini: () => import("highlight.js/lib/languages/ini"),
  java: () => import("highlight.js/lib/languages/java"),
  javascript: () => import("highlight.js/lib/languages/javascript"),
  json: () => import("highlight.js/lib/languages/json"),
  kotlin: () => import("highlight.js/lib/languages/kotlin"),
  less: () => import("highlight.js/lib/languages/less"),
  lua: () => import("highlight.js/lib/languages/lua"),
  makefile: () => import("highlight.js/lib/languages/makefile"),
  markdown: () => import("highlight.js/lib/languages/markdown"),
  objectivec: () => import("highlight.js/lib/languages/objectivec"),
  perl: () => import("highlight.js/lib/languages/perl"),
  php: () => import("highlight.js/lib/languages/php"),
  "php-template": () => import("highlight.js/lib/languages/php-template"),
  plaintext: () => import("highlight.js/lib/languages/plaintext"),
  python: () => import("highlight.js/lib/languages/python"),
  "python-repl": () => import("highlight.js/lib/languages/python-repl"),
  r: () => import("highlight.js/lib/languages/r"),
  ruby: () => import("highlight.js/lib/languages/ruby"),
  rust: () => import("highlight.js/lib/languages/rust"),
  scss: () => import("highlight.js/lib/languages/scss"),
  shell: () => import("highlight.js/lib/languages/shell"),
  sql: () => import("highlight.js/lib/languages/sql"),
  swift: () => import("highlight.js/lib/languages/swift"),
  typescript: () => import("highlight.js/lib/languages/typescript"),
  vbnet: () => import("highlight.js/lib/languages/vbnet"),
  wasm: () => import("highlight.js/lib/languages/wasm"),
  xml: () => import("highlight.js/lib/languages/xml"),
  yaml: () => import("highlight.js/lib/languages/yaml"),
};

/**
 * The grammars that come with the page and are registered from the start:
 * shell commands, JSON, JavaScript, TypeScript, Python and YAML, the
 * languages READMEs name most, with every grammar these embed (which must
 * come along: a grammar is never shown without them).
 */
export const BUNDLED_GRAMMARS: Readonly<Record<string, LanguageFn>> = {
  bash,
  css,
  graphql,
  javascript,
  json,
  python,
  ruby,
  typescript,
  xml,
  yaml,
};

/**
 * Every name a fence may use for a grammar of the set (lower case, as
 * highlight.js compares them): the grammar's own name and its aliases. Kept
 * here rather than read from the grammars, since the grammar is what is not
 * loaded yet.
 */
export const GRAMMAR_ALIASES: Readonly<Record<string, readonly string[]>> = {
  bash: ["sh", "zsh"],
  c: ["h"],
  cpp: ["cc", "c++", "h++", "hpp", "hh", "hxx", "cxx"],
  csharp: ["cs", "c#"],
  diff: ["patch"],
  go: ["golang"],
  graphql: ["gql"],
  ini: ["toml"],
  java: ["jsp"],
  javascript: ["js", "jsx", "mjs", "cjs"],
  json: ["jsonc", "json5"],
  kotlin: ["kt", "kts"],
  lua: ["pluto"],
  makefile: ["mk", "mak", "make"],
  markdown: ["md", "mkdown", "mkd"],
  objectivec: ["mm", "objc", "obj-c", "obj-c++", "objective-c++"],
  perl: ["pl", "pm"],
  plaintext: ["text", "txt"],
  python: ["py", "gyp", "ipython"],
  "python-repl": ["pycon"],
  ruby: ["rb", "gemspec", "podspec", "thor", "irb"],
  rust: ["rs"],
  shell: ["console", "shellsession"],
  typescript: ["ts", "tsx", "mts", "cts"],
  vbnet: ["vb"],
  xml: ["html", "xhtml", "rss", "atom", "xjb", "xsd", "xsl", "plist", "wsf", "svg"],
  yaml: ["yml"],
};

/**
 * Grammars that highlight parts of their text with another grammar of the
 * set (HTML's script and style elements, template literals tagged html, css
 * or gql, a shell session's commands, …). Without the embedded grammar
 * those parts would come out as plain text.
 */
export const EMBEDDED_GRAMMARS: Readonly<Record<string, readonly string[]>> = {
  javascript: ["xml", "css", "graphql"],
  markdown: ["xml"],
  "php-template": ["xml", "php"],
  "python-repl": ["python"],
  shell: ["bash"],
  typescript: ["xml", "css", "graphql"],
  xml: ["css", "javascript"],
  yaml: ["ruby"],
};

/** A highlighter whose grammars are loaded on demand. */
export interface LazyHighlighter {
  /** The highlight.js instance the grammars are registered with. */
  readonly hljs: HLJSApi;
  /**
   * Loads and registers the grammars that the given fence languages need,
   * with the grammars they embed. Names are matched as highlight.js matches
   * them (any letter case, aliases included); unknown names are ignored.
   * Never rejects: a grammar that fails to load stays unregistered, and its
   * code is shown without highlighting.
   */
  ensureLanguages(names: Iterable<string>): Promise<void>;
  /** True once `name` can be highlighted exactly as with every grammar registered. */
  hasLanguage(name: string): boolean;
  /**
   * The names among `names` that `ensureLanguages` would still load: known
   * to the set and not yet highlightable. Unknown names are never loaded.
   */
  languagesToLoad(names: readonly string[]): string[];
  /** Every grammar of the set, for callers that render without asking first. */
  loadAllLanguages(): Promise<void>;
  /** Grows whenever grammars are registered: highlighted code kept from before may come out otherwise now. */
  grammarsVersion(): number;
}

/**
 * A highlighter that loads the grammars of `loaders` on demand. Those of
 * `bundled` are there without loading: each is registered, with the
 * grammars it embeds, the first time anything asks for it by name, so a
 * page that shows no code never pays for setting them up.
 */
export function createLazyHighlighter(
  loaders: GrammarLoaders = COMMON_GRAMMARS,
  bundled: Readonly<Record<string, LanguageFn>> = {},
): LazyHighlighter {
  // A fresh instance: an import of highlight.js's prebuilt bundles anywhere
  // else registers its grammars on the shared default one.
  const hljs = core.newInstance();
  // Every change of the grammars is counted, whoever makes it.
  let version = 0;
  const register = hljs.registerLanguage.bind(hljs);
  const unregister = hljs.unregisterLanguage.bind(hljs);
  hljs.registerLanguage = (name, define) => {
    version++;
    register(name, define);
  };
  hljs.unregisterLanguage = (name) => {
    version++;
    unregister(name);
  };
  const grammarOf = new Map<string, string>();
  for (const grammar of new Set([...Object.keys(loaders), ...Object.keys(bundled)])) {
    grammarOf.set(grammar.toLowerCase(), grammar);
    for (const alias of GRAMMAR_ALIASES[grammar] ?? []) grammarOf.set(alias, grammar);
  }
  // One fetch per grammar, shared by every caller that waits for it; a
  // failed one is forgotten so that a later document may try again.
  const fetching = new Map<string, Promise<LanguageFn | null>>();
  const registered = new Set<string>();

  function fetchGrammar(grammar: string): Promise<LanguageFn | null> {
    let pending = fetching.get(grammar);
    if (!pending) {
      const load = loaders[grammar]!;
      pending = Promise.resolve()
        .then(load)
        .then(
          (module) => module.default,
          (error: unknown) => {
            fetching.delete(grammar);
            console.warn(`[sorvel] highlighting grammar "${grammar}" failed to load:`, error);
            return null;
          },
        );
      fetching.set(grammar, pending);
    }
    return pending;
  }

  /** The grammar with every grammar it embeds, directly or through another. */
  function withEmbedded(grammar: string, into: Set<string>): void {
    if (into.has(grammar) || !(grammar in loaders || Object.hasOwn(bundled, grammar))) return;
    into.add(grammar);
    for (const embedded of EMBEDDED_GRAMMARS[grammar] ?? []) withEmbedded(embedded, into);
  }

  /**
   * Registers a grammar that came with the page, with the ones it embeds;
   * false when `grammar` is not such a grammar or is registered already.
   * Not counted as a change: a grammar that came with the page counts as
   * registered from the start, and no code can have been highlighted
   * without it, since asking for it is what registers it.
   */
  function registerBundled(grammar: string): boolean {
    if (registered.has(grammar) || !Object.hasOwn(bundled, grammar)) return false;
    const needed = new Set<string>();
    withEmbedded(grammar, needed);
    // Never shown without what it embeds: all of it must have come along.
    if (![...needed].every((g) => registered.has(g) || Object.hasOwn(bundled, g))) return false;
    for (const g of needed) {
      if (registered.has(g)) continue;
      register(g, bundled[g]!);
      registered.add(g);
    }
    return true;
  }

  const lookUp = hljs.getLanguage.bind(hljs);
  hljs.getLanguage = (name) => {
    const found = lookUp(name);
    if (found !== undefined) return found;
    const grammar = grammarOf.get(String(name ?? "").toLowerCase());
    return grammar !== undefined && registerBundled(grammar) ? lookUp(name) : undefined;
  };

  async function ensureLanguages(names: Iterable<string>): Promise<void> {
    const needed = new Set<string>();
    for (const name of names) {
      const grammar = grammarOf.get(name.toLowerCase());
      if (grammar) withEmbedded(grammar, needed);
    }
    for (const grammar of needed) registerBundled(grammar);
    const missing = [...needed].filter((grammar) => !registered.has(grammar));
    if (missing.length === 0) return;
    const fetched = await Promise.all(missing.map(fetchGrammar));
    // Registered together once all have arrived: a grammar never shows
    // without the ones it embeds, even to a render that did not wait.
    missing.forEach((grammar, i) => {
      const define = fetched[i];
      if (!define || registered.has(grammar)) return;
      hljs.registerLanguage(grammar, define);
      registered.add(grammar);
    });
  }

  const hasLanguage = (name: string) => hljs.getLanguage(name) !== undefined;
  return {
    hljs,
    ensureLanguages,
    hasLanguage,
    languagesToLoad: (names) => names.filter((name) => grammarOf.has(name.toLowerCase()) && !hasLanguage(name)),
    loadAllLanguages: () => ensureLanguages(Object.keys(loaders)),
    grammarsVersion: () => version,
  };
}

const highlighter = createLazyHighlighter(COMMON_GRAMMARS, BUNDLED_GRAMMARS);

/** The page's highlighter; grammars appear in it as `ensureLanguages` loads them. */
export const hljs: HLJSApi = highlighter.hljs;
export const ensureLanguages = highlighter.ensureLanguages;
export const hasLanguage = highlighter.hasLanguage;
export const languagesToLoad = highlighter.languagesToLoad;
export const loadAllLanguages = highlighter.loadAllLanguages;
export const grammarsVersion = highlighter.grammarsVersion;

let unescapeAll: ((text: string) => string) | undefined;

/**
 * The languages the fences of a parsed document name, each once, as
 * markdown-it's fence renderer reads them: the info string with its escapes
 * and entities resolved, trimmed, up to the first white space. These are
 * the names it hands to the highlighter and writes into the language class.
 */
export function languagesOf(tokens: readonly Token[]): string[] {
  const names = new Set<string>();
  for (const token of tokens) {
    if (token.type !== "fence" || !token.info) continue;
    unescapeAll ??= new MarkdownIt("zero").utils.unescapeAll;
    const info = unescapeAll(token.info).trim();
    const name = info.split(/(\s+)/g)[0];
    if (name) names.add(name);
  }
  return [...names];
}
