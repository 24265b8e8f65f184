// Starts the real app through WebKitWebDriver for the benchmarks (the only way
// to read the page's own timing from outside), with a throw-away data folder.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Builder } from "selenium-webdriver";

/** A process and all its descendants, by pid, parents before children. */
export function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // gone
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

/** A process's PSS in MiB; 0 once it has ended. */
export function pssMiB(pid) {
  try {
    return Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]) / 1024;
  } catch {
    return 0;
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function freePort() {
  return new Promise((done) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

/** The binary benchmarked: SORVEL_BIN, else this checkout's build. */
export const sorvelBinary = () => resolve(process.env.SORVEL_BIN ?? "build/sorvel");

/**
 * Runs `use(driver)` against a fresh app started with `args`; always cleans
 * up. `binary` picks another build (an earlier one, to compare in one run).
 */
export async function withSorvel(args, use, binary = sorvelBinary()) {
  const config = mkdtempSync(join(tmpdir(), "sorvel-bench-"));
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, XDG_CONFIG_HOME: config },
    stdio: "ignore",
  });
  let driver;
  try {
    for (let i = 0; i < 200; i++) {
      try {
        if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) break;
      } catch {
        // not listening yet
      }
      await sleep(25);
    }
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: "Sorvel", "webkitgtk:browserOptions": { binary, args } })
      .build();
    await driver.manage().setTimeouts({ script: 60_000 });
    return await use(driver);
  } finally {
    await driver?.quit().catch(() => {});
    driverProcess.kill();
    rmSync(config, { recursive: true, force: true });
  }
}
