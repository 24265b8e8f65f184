// The sanitiser in the real page (WebKit's JavaScript engine, not Node):
// the benchmark documents are converted in the page, cut into the pieces a
// render sanitises, and `sanitizePieces` runs over them in batches like the
// progressive render's slices, each batch then moved into the page's
// document as an insertion would. With SANITIZE_BEFORE naming a commit, its
// sanitiser is bundled beside this checkout's and both run in the same page,
// taking turns (BENCH_RUNS rounds, medians printed); their output is compared
// node for node. Prints figures only. Run under a display.
//   SANITIZE_BEFORE=c8a48ff BENCH_RUNS=5 ./scripts/with-xvfb.sh node bench/sanitize.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { build } from "vite";
import { benchmarkDocument } from "./documents.mjs";
import { median, withSorvel } from "./sorvel-driver.mjs";

const RUNS = Math.max(1, Number(process.env.BENCH_RUNS ?? 3) || 1);
/** HTML characters per batch: about what one slice of the progressive render takes. */
const BATCH = Math.max(1_000, Number(process.env.BENCH_BATCH ?? 60_000) || 60_000);
const only = process.env.BENCH_ONLY ?? "";
const docs = [
  ["README", benchmarkDocument(9_000)],
  ["1.4 M-character document", benchmarkDocument(1_400_000)],
].filter(([name]) => name.includes(only));

const work = resolve("build/bench-sanitize");
rmSync(work, { recursive: true, force: true });

/** A script that defines `window[name]` with the converter and the sanitiser of the sources under `root`. */
async function bundle(root, name) {
  const entry = join(work, `${name}.ts`);
  writeFileSync(
    entry,
    `export { parseDocument, pieceCount } from "${root}/ui/document/converter";
export { newOwnMarks } from "${root}/ui/document/sanitize";
export { ensureLanguages, languagesToLoad } from "${root}/ui/document/highlight-languages";
export { sanitizePieces } from "${root}/ui/document/piece-reuse";
export { default as DOMPurify } from "dompurify";\n`,
  );
  const result = await build({
    configFile: false,
    logLevel: "silent",
    build: { write: false, minify: false, emptyOutDir: false, lib: { entry, formats: ["iife"], name } },
  });
  const { output } = Array.isArray(result) ? result[0] : result;
  return `${output[0].code}\nwindow.${name} = ${name};`;
}

mkdirSync(work, { recursive: true });
const builds = [];
const before = process.env.SANITIZE_BEFORE;
if (before) {
  // Inside the checkout, so that its imports find this checkout's packages.
  const tree = join(work, "before");
  mkdirSync(tree, { recursive: true });
  execFileSync("tar", ["-x", "-C", tree], { input: execFileSync("git", ["archive", before, "ui"], { maxBuffer: 1 << 30 }) });
  builds.push(["before", await bundle(tree, "__sanitizeBefore")]);
}
builds.push([before ? "after" : "this checkout", await bundle(resolve("."), "__sanitizeAfter")]);
const global = (label) => (label === "before" ? "__sanitizeBefore" : "__sanitizeAfter");

await withSorvel([], async (driver) => {
  for (const [, code] of builds) await driver.executeScript(code);
  for (const [name, text] of docs) {
    const info = await driver.executeScript(
      `return (async () => {
      const lib = window.__sanitizeAfter;
      const marks = lib.newOwnMarks();
      let parsed = lib.parseDocument(arguments[0], (key) => key, marks);
      // Highlighted as in the app, once the grammars are in.
      await lib.ensureLanguages(lib.languagesToLoad(parsed.fenceLanguages));
      parsed = lib.parseDocument(arguments[0], (key) => key, marks);
      const pieces = parsed.renderPieces(0, lib.pieceCount(parsed)).map((piece) => piece.html);
      const batches = [];
      let batch = [], size = 0;
      for (const html of pieces) {
        batch.push(html);
        size += html.length;
        if (size >= arguments[1]) { batches.push(batch); batch = []; size = 0; }
      }
      if (batch.length) batches.push(batch);
      window.__bench = { marks, batches };
      return { pieces: pieces.length, batches: batches.length, chars: pieces.reduce((n, html) => n + html.length, 0) };
      })();`,
      text,
      BATCH,
    );
    console.log(`${name}: ${info.chars} characters of HTML in ${info.pieces} pieces, ${info.batches} batches`);
    const labels = builds.map(([label]) => label);
    const times = new Map(labels.map((label) => [label, { total: [], longest: [] }]));
    let shapes = null;
    for (let run = 0; run < RUNS; run++) {
      // Batch by batch, the builds take turns (first one, then the other), so
      // that a busy machine and the growing heap weigh on both alike.
      const result = await driver.executeScript(
        `const libs = arguments[0].map((name) => window[name]);
        const { marks, batches } = window.__bench;
        const into = libs.map(() => document.createDocumentFragment());
        const total = libs.map(() => 0), longest = libs.map(() => 0), starts = libs.map(() => 0);
        batches.forEach((batch, b) => {
          const order = libs.map((_, k) => k);
          if ((b + arguments[2]) % 2 === 1) order.reverse();
          for (const k of order) {
            const t0 = performance.now();
            const { fragment, starts: found } = libs[k].sanitizePieces(batch, marks);
            into[k].append(fragment);
            const spent = performance.now() - t0;
            total[k] += spent;
            longest[k] = Math.max(longest[k], spent);
            starts[k] += found ? found.filter((node) => node !== null).length : -1e9;
          }
        });
        let shapes = null;
        if (arguments[1]) {
          shapes = into.map((fragment, k) => {
            const box = document.createElement("div");
            box.append(fragment);
            return starts[k] + "\\n" + box.innerHTML;
          });
        }
        return { total, longest, shapes };`,
        labels.map(global),
        run === 0,
        run,
      );
      labels.forEach((label, k) => {
        times.get(label).total.push(result.total[k]);
        times.get(label).longest.push(result.longest[k]);
      });
      if (run === 0) shapes = result.shapes;
    }
    for (const [label] of builds) {
      const { total, longest } = times.get(label);
      console.log(
        `  ${label.padEnd(14)} sanitise + adopt: ${median(total).toFixed(0)} ms in all (runs ${total.map((t) => t.toFixed(0)).join(", ")}), longest batch ${median(longest).toFixed(1)} ms`,
      );
    }
    // Where the time goes: the same batches only parsed, and through DOMPurify
    // with the same settings but none of the page's hooks or boundaries' bookkeeping.
    const parts = { parse: [], purify: [] };
    for (let run = 0; run < RUNS; run++) {
      const part = await driver.executeScript(
        `const lib = window.__sanitizeAfter;
        const { marks, batches } = window.__bench;
        const boundary = '<i class="' + marks.classPrefix + 'sorvel-piece"></i>';
        const settings = { FORBID_TAGS: ["form", "button", "select", "textarea", "dialog", "style"], RETURN_DOM_FRAGMENT: true };
        const purifier = lib.DOMPurify(window);
        purifier.setConfig(settings);
        let parse = 0, purify = 0;
        for (const batch of batches) {
          const html = "-" + boundary + batch.join(boundary);
          const t0 = performance.now();
          new DOMParser().parseFromString(html, "text/html");
          const t1 = performance.now();
          purifier.sanitize(html, settings);
          purify += performance.now() - t1;
          parse += t1 - t0;
        }
        return { parse, purify };`,
      );
      parts.parse.push(part.parse);
      parts.purify.push(part.purify);
    }
    console.log(
      `  of which: the HTML parse alone ${median(parts.parse).toFixed(0)} ms; DOMPurify without the page's hooks ${median(parts.purify).toFixed(0)} ms (parse included)`,
    );
    if (builds.length === 2) {
      const [a, b] = shapes;
      console.log(`  output identical: ${a === b ? "yes" : `NO (lengths ${a.length} / ${b.length})`}`);
    }
  }
});
rmSync(work, { recursive: true, force: true });
