import { describe, expect, it } from "vitest";

import type { FileContent, Root } from "../../host";
import type { ScrollPos } from "../../document/scroll-model";
import type { StartupSettings } from "../settings/settings-record";
import type { RestoredLayout } from "./session-record";
import { type RestoreHost, type RestoredEntry, restoreWorkspace } from "./restore";

interface World {
  /** Folders that can be added as roots. */
  folders: string[];
  /** Files that exist, with their text. */
  files: Record<string, string>;
  settings?: string | null | Error;
  session?: string | null | Error;
  unreadable?: string[];
}

/** A host over a little in-memory world, recording the order of its calls. */
function fakeHost(world: World): RestoreHost & { calls: string[] } {
  const calls: string[] = [];
  const answer = <T>(value: T | Error | undefined, fallback: T) =>
    value instanceof Error ? Promise.reject(value.message) : Promise.resolve(value === undefined ? fallback : value);
  return {
    calls,
    loadSettings: () => (calls.push("loadSettings"), answer(world.settings, null)),
    loadSession: () => (calls.push("loadSession"), answer(world.session, null)),
    addRoot: async (path) => {
      calls.push(`addRoot ${path}`);
      if (!world.folders.includes(path)) throw `Folder not found: ${path}`;
      return { path, name: path.slice(path.lastIndexOf("/") + 1) } satisfies Root;
    },
    statFile: async (path) => {
      calls.push(`stat ${path}`);
      if (path.includes("stat-fails")) throw "stat failed";
      return Object.hasOwn(world.files, path);
    },
    readFile: async (path) => {
      calls.push(`read ${path}`);
      if (world.unreadable?.includes(path)) throw { code: "readFailed", params: { detail: "EIO" }, message: "EIO" };
      const content = world.files[path];
      if (content === undefined) throw "gone";
      return { path, content, size: content.length } satisfies FileContent;
    },
  };
}

function recorder() {
  const log: string[] = [];
  const state = {
    log,
    startup: null as StartupSettings | null,
    layout: null as RestoredLayout | null,
    roots: null as Root[] | null,
    maps: null as { main: Map<string, ScrollPos>; right: Map<string, ScrollPos> } | null,
    entries: null as RestoredEntry[] | null,
    shown: {} as Record<string, string>,
    rootErrors: [] as unknown[],
    failures: [] as unknown[],
  };
  const target = {
    applySettings: (startup: StartupSettings) => ((state.startup = startup), log.push("settings")),
    applyLayout: (layout: RestoredLayout) => ((state.layout = layout), log.push("layout")),
    rootFailed: (error: unknown) => (state.rootErrors.push(error), log.push("rootFailed")),
    setRoots: (roots: Root[]) => ((state.roots = roots), log.push("roots")),
    setScrollMaps: (main: Map<string, ScrollPos>, right: Map<string, ScrollPos>) => (
      (state.maps = { main, right }), log.push("maps")
    ),
    setOpenFiles: (entries: RestoredEntry[]) => ((state.entries = entries), log.push("list")),
    showFiles: (files: { main: FileContent | null; right: FileContent | null }) => {
      for (const pane of ["main", "right"] as const) {
        const file = files[pane];
        if (file !== null) state.shown[pane] = file.path;
      }
      log.push(`show ${files.main ? "main" : ""}${files.main && files.right ? "+" : ""}${files.right ? "right" : ""}`);
    },
    failed: (error: unknown) => (state.failures.push(error), log.push("failed")),
    clampSidebarWidth: (width: number) => Math.max(180, Math.min(480, width)),
  };
  return { state, target };
}

const session = (fields: Record<string, unknown>) => JSON.stringify({ version: 1, roots: [], ...fields });

describe("restoreWorkspace", () => {
  it("restores in order: settings, layout, roots, maps, list, then the two panes", async () => {
    const host = fakeHost({
      folders: ["/w/a", "/w/b"],
      files: { "/w/a/one.md": "# one", "/w/b/two.md": "# two", "/w/a/p.md": "# p" },
      settings: '{"version":1,"locale":"ja","theme":"dark"}',
      session: session({
        roots: ["/w/a", "/w/gone", "/w/b"],
        openFiles: ["/w/a/one.md", "/w/b/two.md", "/w/a/deleted.md", "/outside/x.md", "/w/a/one.md", 7],
        previewFile: "/w/a/p.md",
        currentFile: "/w/a/p.md",
        rightFile: "/w/b/two.md",
        scrollRatios: { "/w/a/p.md": 0.5 },
        paneRatio: 0.95,
        sidebarWidth: 100,
      }),
    });
    const { state, target } = recorder();
    await restoreWorkspace(host, target);

    expect(state.log).toEqual(["settings", "layout", "rootFailed", "roots", "maps", "list", "show main+right"]);
    expect(state.startup).toMatchObject({ language: "ja", saveNow: false, settings: { theme: "dark" } });
    expect(state.layout).toEqual({ paneRatio: 0.8, sidebarWidth: 180 });
    expect(state.rootErrors).toEqual(["Folder not found: /w/gone"]);
    expect(state.roots?.map((root) => root.path)).toEqual(["/w/a", "/w/b"]);
    expect(state.entries).toEqual([
      { path: "/w/a/one.md", missing: false, preview: false },
      { path: "/w/b/two.md", missing: false, preview: false },
      { path: "/w/a/deleted.md", missing: true, preview: false },
      { path: "/w/a/p.md", missing: false, preview: true },
    ]);
    expect(state.shown).toEqual({ main: "/w/a/p.md", right: "/w/b/two.md" });
    expect(state.maps?.main.get("/w/a/p.md")?.ratio).toBe(0.5);
    // Roots are added one after another, before any file is looked at.
    expect(host.calls.slice(0, 5)).toEqual(["loadSettings", "loadSession", "addRoot /w/a", "addRoot /w/gone", "addRoot /w/b"]);
  });

  it("ignores a session of another version and a session while saving is off", async () => {
    for (const [settings, stored] of [
      [null, JSON.stringify({ version: 2, roots: ["/w/a"] })],
      ['{"version":1,"saveSession":false}', session({ roots: ["/w/a"], sidebarVisible: false })],
    ]) {
      const host = fakeHost({ folders: ["/w/a"], files: {}, settings, session: stored });
      const { state, target } = recorder();
      await restoreWorkspace(host, target);
      expect(state.log).toEqual(["settings"]);
      expect(host.calls).toEqual(["loadSettings", "loadSession"]);
    }
  });

  it("drops a preview that was not the main pane's file and keeps a missing pane file as an entry only", async () => {
    const host = fakeHost({
      folders: ["/w/a"],
      files: { "/w/a/one.md": "x", "/w/a/p.md": "p" },
      session: session({
        roots: ["/w/a"],
        openFiles: ["/w/a/one.md", "/w/a/gone.md"],
        previewFile: "/w/a/p.md",
        currentFile: "/w/a/gone.md",
        rightFile: "/w/a/one.md",
      }),
    });
    const { state, target } = recorder();
    await restoreWorkspace(host, target);
    expect(state.entries?.map((entry) => entry.path)).toEqual(["/w/a/one.md", "/w/a/gone.md"]);
    expect(state.shown).toEqual({ right: "/w/a/one.md" });
    expect(host.calls).not.toContain("read /w/a/gone.md");
  });

  it("shows the main file when the right one cannot be read, then reports", async () => {
    const host = fakeHost({
      folders: ["/w/a"],
      files: { "/w/a/one.md": "x", "/w/a/two.md": "y" },
      unreadable: ["/w/a/two.md"],
      session: session({ roots: ["/w/a"], openFiles: ["/w/a/one.md", "/w/a/two.md"], currentFile: "/w/a/one.md", rightFile: "/w/a/two.md" }),
    });
    const { state, target } = recorder();
    await restoreWorkspace(host, target);
    expect(state.log.slice(-2)).toEqual(["show main", "failed"]);
    expect(state.shown).toEqual({ main: "/w/a/one.md" });
  });

  it("counts a failing stat as missing and stops at a pane file that cannot be read", async () => {
    const host = fakeHost({
      folders: ["/w/a"],
      files: { "/w/a/one.md": "x", "/w/a/two.md": "y" },
      unreadable: ["/w/a/one.md"],
      session: session({
        roots: ["/w/a"],
        openFiles: ["/w/a/stat-fails.md", "/w/a/one.md", "/w/a/two.md"],
        currentFile: "/w/a/one.md",
        rightFile: "/w/a/two.md",
      }),
    });
    const { state, target } = recorder();
    await restoreWorkspace(host, target);
    expect(state.entries?.[0]).toEqual({ path: "/w/a/stat-fails.md", missing: true, preview: false });
    expect(state.log.slice(-2)).toEqual(["list", "failed"]);
    expect(state.failures).toEqual([{ code: "readFailed", params: { detail: "EIO" }, message: "EIO" }]);
    expect(host.calls).not.toContain("read /w/a/two.md");
  });

  it("reports each failing root and ends with no roots and no files", async () => {
    const host = fakeHost({
      folders: [],
      files: { "/w/a/one.md": "x" },
      session: session({ roots: ["/w/a", "/w/b"], openFiles: ["/w/a/one.md"], currentFile: "/w/a/one.md" }),
    });
    const { state, target } = recorder();
    await restoreWorkspace(host, target);
    expect(state.rootErrors).toHaveLength(2);
    expect(state.roots).toEqual([]);
    expect(state.entries).toEqual([]);
    expect(state.shown).toEqual({});
  });

  it("reports a failed settings load and restores nothing; a failed session load still applies the settings", async () => {
    let host = fakeHost({ folders: [], files: {}, settings: new Error("Failed to load settings.json: EACCES") });
    let { state, target } = recorder();
    await restoreWorkspace(host, target);
    expect(state.log).toEqual(["failed"]);
    expect(state.failures).toEqual(["Failed to load settings.json: EACCES"]);

    host = fakeHost({ folders: [], files: {}, settings: '{"version":1,"theme":"dark"}', session: new Error("too large") });
    ({ state, target } = recorder());
    await restoreWorkspace(host, target);
    expect(state.log).toEqual(["settings", "failed"]);
    expect(state.startup?.settings.theme).toBe("dark");
  });

  it("stops after the layout when there are no roots", async () => {
    const host = fakeHost({ folders: [], files: {}, session: session({ sidebarVisible: false, openFiles: ["/a.md"] }) });
    const { state, target } = recorder();
    await restoreWorkspace(host, target);
    expect(state.log).toEqual(["settings", "layout"]);
    expect(state.layout).toEqual({ sidebarVisible: false });
  });
});
