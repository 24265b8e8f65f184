// Size of the built page: what the page loads at start (the entry script,
// the chunks it imports statically, the style sheet) and what each later
// load adds on first need (a highlighting grammar, the math typesetter,
// diagrams, the parse worker), raw and compressed with gzip -9 and Brotli 11
// (the executable embeds every file Brotli-compressed). Prints figures only.
//   node bench/bundle.mjs [dist] [before-dist]
// dist defaults to build/ui-dist; with a second folder (the same page built
// from another commit) both are printed side by side.
import { readFileSync, readdirSync } from "node:fs";
import { join, posix } from "node:path";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";

const dists = process.argv.slice(2);
if (dists.length === 0) dists.push("build/ui-dist");

const sizeCache = new Map();
function sizes(file) {
  if (!sizeCache.has(file)) {
    const bytes = readFileSync(file);
    sizeCache.set(file, {
      raw: bytes.length,
      gzip: gzipSync(bytes, { level: 9 }).length,
      brotli: brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
    });
  }
  return sizeCache.get(file);
}

function sum(dist, files) {
  const total = { raw: 0, gzip: 0, brotli: 0, files: files.size };
  for (const file of files) {
    const s = sizes(join(dist, file));
    total.raw += s.raw;
    total.gzip += s.gzip;
    total.brotli += s.brotli;
  }
  return total;
}

// Static imports of the minified output: `import{a as b}from"./x.js"`,
// `import"./x.js"`, `export{…}from"./x.js"`. Dynamic ones: `import("./x.js")`.
const STATIC = /\bfrom\s*["'`](\.\/[^"'`]+\.js)["'`]|\bimport\s*["'`](\.\/[^"'`]+\.js)["'`]/g;
const DYNAMIC = /\bimport\(\s*["'`](\.\/[^"'`]+\.js)["'`]\s*\)/g;
const WORKER = /new Worker\((?:\s*new URL\()+\s*["'`]([^"'`]+\.js)["'`]/g;

function analyse(dist) {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const start = new Set();
  for (const [, path] of html.matchAll(/(?:src|href)="\.\/([^"]+\.(?:js|css))"/g)) start.add(path);
  const imports = (file, pattern) => {
    const text = readFileSync(join(dist, file), "utf8");
    return [...text.matchAll(pattern)].map((m) => posix.join(posix.dirname(file), m[1] ?? m[2]));
  };
  const closure = (roots, known = new Set()) => {
    const out = new Set();
    const todo = [...roots];
    while (todo.length > 0) {
      const file = todo.pop();
      if (out.has(file) || known.has(file)) continue;
      out.add(file);
      if (file.endsWith(".js")) todo.push(...imports(file, STATIC));
    }
    return out;
  };
  const atStart = closure(start);
  // Each dynamic import (and worker) of the start set, with what it adds
  // beyond the start set; what those load later in turn (Mermaid's diagram
  // kinds) is left out.
  // A worker's own dynamic imports count as first-need loads of the page.
  const lazyRoots = new Set();
  const scan = (files) => {
    for (const file of files) {
      if (!file.endsWith(".js")) continue;
      for (const target of imports(file, DYNAMIC)) lazyRoots.add(target);
      const text = readFileSync(join(dist, file), "utf8");
      for (const [, url] of text.matchAll(WORKER)) {
        const worker = posix.join("assets", posix.basename(url));
        lazyRoots.add(worker);
        scan(closure([worker], atStart));
      }
    }
  };
  scan(atStart);
  const lazy = new Map();
  for (const root of lazyRoots) {
    if (atStart.has(root)) continue;
    const name = posix.basename(root).replace(/-[\w-]{8}\.js$/, "");
    lazy.set(name, closure([root], atStart));
  }
  const all = new Set(readdirSync(join(dist, "assets")).map((f) => `assets/${f}`));
  return { atStart, lazy, all };
}

const results = dists.map((dist) => ({ dist, ...analyse(dist) }));
const kB = (n) => (n / 1000).toFixed(1).padStart(7);
const cells = (t) => (t ? `${kB(t.raw)} ${kB(t.gzip)} ${kB(t.brotli)} ${String(t.files).padStart(3)}` : " ".repeat(28));
const header = results.map((r) => r.dist.slice(-28).padStart(28)).join(" | ");
console.log(`${"kB: raw gzip brotli files".padEnd(36)} ${header}`);
const row = (label, totals) => console.log(`${label.padEnd(36)} ${totals.map(cells).join(" | ")}`);
row("loaded at start", results.map((r) => sum(r.dist, r.atStart)));
for (const r of results) {
  console.log(`  at start in ${r.dist}: ${[...r.atStart].map((f) => posix.basename(f)).join(", ")}`);
}
row("whole page (every file)", results.map((r) => sum(r.dist, r.all)));
const names = [...new Set(results.flatMap((r) => [...r.lazy.keys()]))].sort();
console.log("on first need (what each load adds beyond the start set; Mermaid's diagram kinds come later still):");
for (const name of names) {
  row(`  ${name}`, results.map((r) => (r.lazy.has(name) ? sum(r.dist, r.lazy.get(name)) : null)));
}
