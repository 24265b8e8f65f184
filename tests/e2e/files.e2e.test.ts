import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSorvel, type Sorvel } from "./harness";

const run = promisify(execFile);

describe("file commands over the channel", () => {
  let app: Sorvel;
  let root: string;
  beforeAll(async () => {
    app = await startSorvel();
    app.writeFile("notes/README.md", "\uFEFF# Readme\n\nDas ist groß.\n");
    app.writeFile("notes/guides/setup.md", "# Setup\n");
    app.writeFile("notes/images/a.png", "png");
    app.writeFile("notes/.git/HEAD.md", "# hidden\n");
    app.writeFile("notes/latin1.md", Uint8Array.from([0x63, 0x61, 0x66, 0xe9]));
    app.writeFile("notes/big.md", "x".repeat(9_000_000));
    root = app.workDir + "/notes";
    const added = await app.call("add_root", { path: root });
    expect(added.ok).toBe(true);
  });
  afterAll(async () => app?.quit());

  it("lists a folder with its filters", async () => {
    expect(await app.call("list_dir", { path: root, hideEmpty: true })).toEqual({
      ok: true,
      value: {
        dirs: [{ path: root + "/guides", name: "guides" }],
        files: [
          { path: root + "/big.md", name: "big.md" },
          { path: root + "/latin1.md", name: "latin1.md" },
          { path: root + "/README.md", name: "README.md" },
        ],
        truncated: false,
      },
    });
    expect(await app.call("list_dir", { path: root, hide_empty: true })).toEqual({
      ok: false,
      error: "Missing argument 'hideEmpty' for command 'list_dir'",
    });
    expect(await app.call("list_dir", { path: "/", hideEmpty: false })).toEqual({
      ok: false,
      error: "Path is outside the added folders",
    });
  });

  it("finds files by name", async () => {
    expect(await app.call("find_files", { query: "SETUP" })).toEqual({
      ok: true,
      value: { matches: [{ path: root + "/guides/setup.md", rel: "guides/setup.md", root }], truncated: false, skippedDirs: 0 },
    });
  });

  it("reads a file whole, and answers a structured error otherwise", async () => {
    const read = await app.call("read_markdown_file", { path: root + "/guides/../README.md" });
    expect(read).toEqual({
      ok: true,
      value: { path: root + "/README.md", content: "\uFEFF# Readme\n\nDas ist groß.\n", size: 28 },
    });
    expect(await app.call("read_markdown_file", { path: root + "/big.md" })).toEqual({
      ok: false,
      error: {
        code: "fileTooLarge",
        params: { sizeMb: "8.6", maxMb: "8" },
        message: "File is too large (8.6 MB, over the 8 MB limit)",
      },
    });
    expect(await app.call("read_markdown_file", { path: root + "/latin1.md" })).toEqual({
      ok: false,
      error: {
        code: "readFailed",
        params: { detail: "stream did not contain valid UTF-8" },
        message: "Failed to read file: stream did not contain valid UTF-8",
      },
    });
  });

  it("reports a file rewritten by another process", async () => {
    const watched = app.writeFile("notes/live.md", "# one\n");
    app.writeFile("notes/other.md", "# other\n");
    await app.driver.executeScript(`
      window.__changes = [];
      window.__sorvelHost.listen("sorvel://file-changed", (path) => window.__changes.push(path));
    `);
    expect(await app.call("watch_files", { paths: [watched] })).toEqual({ ok: true, value: null });
    // A tool saving through a temporary file renamed over the original.
    await new Promise((r) => setTimeout(r, 100));
    await run("sh", ["-c", `printf '# two\n' > '${watched}.tmp' && mv '${watched}.tmp' '${watched}'`]);
    await run("sh", ["-c", `printf 'x' >> '${root}/other.md'`]);
    const deadline = Date.now() + 10_000;
    let changes: string[] = [];
    while (Date.now() < deadline && changes.length === 0) {
      await new Promise((r) => setTimeout(r, 100));
      changes = (await app.driver.executeScript("return window.__changes")) as string[];
    }
    await new Promise((r) => setTimeout(r, 500));
    expect(await app.driver.executeScript("return window.__changes")).toEqual([watched]);
    expect(await app.call("watch_files", { paths: [] })).toEqual({ ok: true, value: null });
  });

  it("answers what paths are, without failing", async () => {
    expect(await app.call("stat_file", { path: root + "/README.md" })).toEqual({ ok: true, value: true });
    expect(await app.call("stat_file", { path: "/etc/hostname" })).toEqual({ ok: true, value: false });
    expect(await app.call("classify_paths", { paths: [root + "/images", root + "/README.md", "/nope"] })).toEqual({
      ok: true,
      value: [
        { path: root + "/images", kind: "dir" },
        { path: root + "/README.md", kind: "markdown" },
        { path: "/nope", kind: "missing" },
      ],
    });
  });
});
