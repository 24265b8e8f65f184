import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";

const uiDir = fileURLToPath(new URL("./ui/", import.meta.url));
const outDir = fileURLToPath(new URL("./build/ui-dist/", import.meta.url));

/**
 * Fails the build when an emitted page carries inline script: the host's
 * content-security policy has no 'unsafe-inline' for scripts, so such a page
 * would load blank inside the app while looking fine in a browser.
 */
function forbidInlineScript(): Plugin {
  const inlineScript = /<script\b(?![^>]*\bsrc\s*=)[^>]*>/i;
  const inlineHandler = /<[a-z][^>]*\son[a-z]+\s*=/i;
  return {
    name: "sorvel:forbid-inline-script",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== "asset" || !file.fileName.endsWith(".html")) continue;
        const html = String(file.source);
        const found = inlineScript.exec(html) ?? inlineHandler.exec(html);
        if (found) this.error(`${file.fileName} has inline script, which the app refuses: ${found[0]}`);
      }
    },
  };
}

/**
 * KaTeX's style sheet offers each of its fonts as woff2, woff and ttf. The
 * web view reads woff2, so only those are bundled into the executable.
 */
function katexWoff2Only(): Plugin {
  return {
    name: "sorvel:katex-woff2-only",
    enforce: "pre",
    transform(code, id) {
      if (!/[\\/]katex[\\/]dist[\\/]katex(?:\.min)?\.css$/.test(id.split("?")[0] ?? "")) return null;
      return code.replace(/,\s*url\([^)]*\.(?:woff|ttf)\)\s*format\(["']?(?:woff|truetype)["']?\)/g, "");
    },
  };
}

export default defineConfig({
  root: uiDir,
  // Relative asset URLs: the host serves the page from the root of
  // sorvel-app://localhost/, and nothing here depends on that prefix.
  base: "./",
  publicDir: false,
  oxc: {
    jsx: { runtime: "automatic", importSource: "react" },
  },
  plugins: [forbidInlineScript(), katexWoff2Only()],
  build: {
    outDir,
    emptyOutDir: true,
    sourcemap: false,
    // WebKit supports modulepreload itself; the polyfill would only add
    // code to the entry chunk.
    modulePreload: { polyfill: false },
    // One stylesheet, loaded with the page: every file of the output becomes
    // an entry in the executable's asset table, and there is no network to save.
    cssCodeSplit: false,
  },
  // The parse worker is a module, so it can share chunks with the page and
  // load highlighting grammars on demand.
  worker: { format: "es" },
});
