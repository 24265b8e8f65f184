// Channel benchmarks in the real app (under Xvfb, started by bench/run.sh):
// reading an 8 MiB Markdown file into the page, and the time from a file's
// write to the page receiving "sorvel://file-changed". Prints figures only.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { median, sleep, withSorvel } from "./sorvel-driver.mjs";

const base = mkdtempSync(join(tmpdir(), "sorvel-bench-channel-"));
try {
  await withSorvel([], async (driver) => {
    const call = (cmd, args) =>
      driver.executeAsyncScript(
        `const [message, done] = arguments;
         window.webkit.messageHandlers.sorvel.postMessage(message).then((t) => done(JSON.parse(t)));`,
        JSON.stringify({ cmd, args }),
      );

    const root = join(base, "notes");
    mkdirSync(root);
    const big = join(root, "big.md");
    const line = "Lorem ipsum dolor sit amet, **consectetur** adipiscing elit — ünïcödé 日本語.\n";
    writeFileSync(big, line.repeat(Math.floor((8 * 1024 * 1024) / Buffer.byteLength(line))));
    await call("add_root", { path: root });

    const reads = [];
    for (let i = 0; i < 5; i++) {
      reads.push(
        await driver.executeAsyncScript(
          `const [path, done] = arguments;
           const start = performance.now();
           window.webkit.messageHandlers.sorvel
             .postMessage(JSON.stringify({ cmd: "read_markdown_file", args: { path } }))
             .then((t) => { const r = JSON.parse(t); done(r.ok ? performance.now() - start : -1); });`,
          big,
        ),
      );
    }
    console.log(`read_markdown_file, 8 MiB into the page (call to parsed result): ` +
      `median ${median(reads).toFixed(0)} ms [${reads.map((r) => r.toFixed(0)).join(", ")}]`);

    const watched = join(root, "live.md");
    writeFileSync(watched, "# start\n");
    await call("watch_files", { paths: [watched] });
    await driver.executeScript(`
      window.__seen = [];
      window.__sorvelHost.listen("sorvel://file-changed", () => window.__seen.push(performance.timeOrigin + performance.now()));`);
    const latencies = [];
    for (let i = 0; i < 10; i++) {
      const before = await driver.executeScript("return window.__seen.length");
      const written = performance.timeOrigin + performance.now();
      writeFileSync(watched, `# change ${i}\n`);
      let seen;
      for (let k = 0; k < 100 && !seen; k++) {
        await sleep(10);
        const all = await driver.executeScript("return window.__seen");
        if (all.length > before) seen = all[before];
      }
      latencies.push(seen - written);
      await sleep(300);
    }
    console.log(`write to "sorvel://file-changed" in the page: median ${median(latencies).toFixed(1)} ms ` +
      `(200 ms of it is the debounce) [${latencies.map((l) => l.toFixed(0)).join(", ")}]`);
  });
} finally {
  rmSync(base, { recursive: true, force: true });
}
