// Writes the licence texts of every npm package that the page may bundle (the
// non-development packages of package-lock.json) to standard output, for the
// documentation that ships with the installed application.
//   node tools/third-party-licenses.mjs > third-party-licenses
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";

const root = join(import.meta.dirname, "..");
const lock = JSON.parse(readFileSync(join(root, "package-lock.json"), "utf8"));
const out = [];
for (const [key, info] of Object.entries(lock.packages)) {
  if (!key.startsWith("node_modules/") || info.dev || info.devOptional) continue;
  const name = key.slice(key.lastIndexOf("node_modules/") + "node_modules/".length);
  const folder = join(root, key);
  out.push("=".repeat(78), `${name} ${info.version} (${info.license ?? "see below"})`, "=".repeat(78), "");
  const files = existsSync(folder) ? readdirSync(folder).filter((f) => /^(licen[cs]e|copying)/i.test(f)).sort() : [];
  if (files.length === 0) {
    out.push(`No licence file ships with this package; its declared licence is ${info.license ?? "unknown"}.`, "");
  }
  for (const file of files) out.push(readFileSync(join(folder, file), "utf8").trimEnd(), "");
}
process.stdout.write(out.join("\n"));
