// Channel benchmarks in the real app (under Xvfb, started by bench/run.sh):
// reading an 8 MiB Markdown file into the page, and the time from a file's
// write to the page receiving "sorvel://file-changed". Prints figures only.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Builder } from "selenium-webdriver";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function freePort() {
  return new Promise((done) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

const base = mkdtempSync(join(tmpdir(), "sorvel-bench-channel-"));
const port = await freePort();
const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
  env: { ...process.env, XDG_CONFIG_HOME: join(base, "config") },
  stdio: "ignore",
});
try {
  for (let i = 0; i < 200; i++) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) break;
    } catch {}
    await sleep(25);
  }
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: "Sorvel", "webkitgtk:browserOptions": { binary: resolve("build/sorvel"), args: [] } })
    .build();
  await driver.manage().setTimeouts({ script: 60_000 });
  const call = (cmd, args) =>
    driver.executeAsyncScript(
      `const [message, done] = arguments;
       window.webkit.messageHandlers.sorvel.postMessage(message).then((t) => done(JSON.parse(t)));`,
      JSON.stringify({ cmd, args }),
    );

  const root = join(base, "notes");
  const big = join(root, "big.md");
  const line = "Lorem ipsum dolor sit amet, **consectetur** adipiscing elit — ünïcödé 日本語.\n";
  writeFileSync(join(base, "placeholder"), "");
  await import("node:fs").then((fs) => fs.mkdirSync(root));
  writeFileSync(big, line.repeat(Math.floor((8 * 1024 * 1024) / Buffer.byteLength(line))));
  await call("add_root", { path: root });

  const reads = [];
  for (let i = 0; i < 5; i++) {
    const ms = await driver.executeAsyncScript(
      `const [path, done] = arguments;
       const start = performance.now();
       window.webkit.messageHandlers.sorvel
         .postMessage(JSON.stringify({ cmd: "read_markdown_file", args: { path } }))
         .then((t) => { const r = JSON.parse(t); done(r.ok ? performance.now() - start : -1); });`,
      big,
    );
    reads.push(ms);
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
  await driver.quit().catch(() => {});
} finally {
  driverProcess.kill();
  rmSync(base, { recursive: true, force: true });
}
