import { describe, expect, it } from "vitest";

import type { FileContent, PathClass, Root } from "../../host";
import { type WorkspaceHost, Workspace } from "./workspace";

/** A host over an in-memory set of files; records watch sets and reads. */
function memoryHost(files: Record<string, string>) {
  const disk = new Map(Object.entries(files));
  const watched: string[][] = [];
  const reads: string[] = [];
  let hidden = 0;
  const host: WorkspaceHost = {
    readFile: async (path) => {
      reads.push(path);
      const content = disk.get(path);
      if (content === undefined) throw `Failed to read the file: ${path}`;
      return { path, content, size: content.length } satisfies FileContent;
    },
    statFile: async (path) => disk.has(path),
    classifyPaths: async (paths) =>
      paths.map((path): PathClass => ({
        path,
        kind: disk.has(path) ? (path.endsWith(".md") ? "markdown" : "other") : path.endsWith("/") ? "dir" : "missing",
      })),
    addRoot: async (path): Promise<Root> => ({ path, name: path.slice(path.lastIndexOf("/") + 1) }),
    removeRoot: async () => null,
    watchFiles: async (paths) => void watched.push(paths),
    chooseFolder: async () => null,
    hideMainWindow: async () => void hidden++,
    now: () => "12:00:00",
  };
  return { host, disk, watched, reads, hiddenCount: () => hidden };
}

const files = { "/r/a.md": "# A", "/r/b.md": "# B", "/r/c.md": "# C", "/r/d.md": "# D", "/q/x.md": "# X" };
const listed = (ws: Workspace) =>
  ws.getState().openFiles.map((e) => `${e.path}${e.preview ? "*" : ""}${e.missing ? "!" : ""}`);

function setup() {
  const mem = memoryHost(files);
  const ws = new Workspace(mem.host, { roots: [{ path: "/r", name: "r" }, { path: "/q", name: "q" }] });
  ws.markStarted();
  return { ws, ...mem };
}

describe("workspace operations", () => {
  it("stepping back to a file removed from the list shows it again as the preview", async () => {
    const { ws } = setup();
    await ws.openInMain("/r/a.md", "pin");
    await ws.openInMain("/r/b.md", "pin");
    await ws.removeFromList("/r/a.md");
    await ws.navigateHistory("main", -1);
    expect(ws.getState().main?.path).toBe("/r/a.md");
    expect(listed(ws)).toEqual(["/r/b.md", "/r/a.md*"]);
    // The step itself records no history.
    expect(ws.getState().history.main).toEqual({ paths: ["/r/a.md", "/r/b.md"], index: 0 });
  });

  it("a failed read keeps the pane, shows the error and marks a vanished file missing", async () => {
    const { ws, disk } = setup();
    await ws.openInMain("/r/a.md", "pin");
    await ws.openInMain("/r/b.md", "pin");
    disk.delete("/r/a.md");
    expect(await ws.openInMain("/r/a.md", "show")).toBe(false);
    expect(ws.getState().main?.path).toBe("/r/b.md");
    expect(ws.getState().notice).toMatchObject({ kind: "error", message: "Failed to read the file: /r/a.md" });
    expect(listed(ws)).toEqual(["/r/a.md!", "/r/b.md"]);
  });

  it("removing the shown file shows the next entry, and the only one the placeholder", async () => {
    const { ws } = setup();
    for (const path of ["/r/a.md", "/r/b.md", "/r/c.md"]) await ws.openInMain(path, "pin");
    await ws.openInMain("/r/b.md", "show");
    await ws.removeFromList("/r/b.md");
    expect(ws.getState().main?.path).toBe("/r/c.md");
    await ws.removeFromList("/r/a.md");
    await ws.removeFromList("/r/c.md");
    expect(ws.getState().main).toBeNull();
  });

  it("closing the focused main file moves the right file over at its place and closes the right pane", async () => {
    const { ws } = setup();
    await ws.openInMain("/r/a.md", "pin");
    await ws.openInRight("/r/b.md");
    const place = { ratio: 0.4, line: 12, endLine: 14, offset: 3, blockH: 40, atTop: false, atTail: false };
    ws.reportScroll("right", "/r/b.md", place);
    await ws.closeFocusedFile();
    const s = ws.getState();
    expect(s.right).toBeNull();
    expect(s.main?.path).toBe("/r/b.md");
    expect(ws.scrollPosFor("main", "/r/b.md")).toEqual(place);
    expect(s.history.right.index).toBe(-1);
  });

  it("closing with an empty main pane minimises the window; with one file drops only previews", async () => {
    const { ws, hiddenCount } = setup();
    await ws.closeFocusedFile();
    expect(hiddenCount()).toBe(1);
    await ws.openInMain("/r/a.md", "pin");
    await ws.openInMain("/r/b.md", "preview");
    await ws.closeFocusedFile();
    expect(ws.getState().main).toBeNull();
    expect(listed(ws)).toEqual(["/r/a.md"]);
  });

  it("toggling the right pane shows the same file twice, each pane with its own history", async () => {
    const { ws } = setup();
    await ws.openInMain("/r/a.md", "preview");
    await ws.toggleRightPane();
    const s = ws.getState();
    expect(s.right?.path).toBe("/r/a.md");
    expect(s.history.main.paths).toEqual(["/r/a.md"]);
    expect(s.history.right.paths).toEqual(["/r/a.md"]);
    // Opened on the right, the preview is kept open.
    expect(listed(ws)).toEqual(["/r/a.md"]);
    await ws.toggleRightPane();
    expect(ws.getState().right).toBeNull();
  });

  it("removing a root drops its files and empties the panes that showed them; other roots stay", async () => {
    const { ws } = setup();
    await ws.openInMain("/r/a.md", "pin");
    await ws.openInMain("/q/x.md", "pin");
    await ws.openInRight("/r/b.md");
    ws.focusPane("right");
    await ws.removeRoot("/r");
    const s = ws.getState();
    expect(s.roots.map((r) => r.path)).toEqual(["/q"]);
    expect(listed(ws)).toEqual(["/q/x.md"]);
    expect(s.right).toBeNull();
    expect(s.focused).toBe("main");
    expect(s.main?.path).toBe("/q/x.md");
  });

  it("sends the watch set only when the sequence of paths changes, an empty one only after start-up", async () => {
    const mem = memoryHost(files);
    const ws = new Workspace(mem.host);
    ws.update({ sidebarVisible: false });
    expect(mem.watched).toEqual([]);
    ws.markStarted();
    expect(mem.watched).toEqual([[]]);
    await ws.openInMain("/r/a.md", "preview");
    await ws.openInMain("/r/a.md", "pin");
    ws.update({ paneRatio: 0.3 });
    expect(mem.watched).toEqual([[], ["/r/a.md"]]);
    await ws.removeFromList("/r/a.md");
    expect(mem.watched.at(-1)).toEqual([]);
  });
});

describe("the store", () => {
  it("tells its subscribers of a change only, and keeps the same state for a patch that changes nothing", async () => {
    const { ws } = setup();
    await ws.openInMain("/r/a.md", "pin");
    let told = 0;
    ws.subscribe(() => told++);
    const before = ws.getState();
    // Each of these leaves every field as it is, as a pane reporting an unchanged outline does.
    ws.update({});
    ws.update(() => ({}));
    ws.update((s) => ({ outlineAvailable: s.outlineAvailable, main: s.main, sidebarVisible: true }));
    expect(told).toBe(0);
    expect(ws.getState()).toBe(before);
    ws.update({ sidebarVisible: false });
    ws.update({ outlineAvailable: { ...before.outlineAvailable } });
    expect(told).toBe(2);
    expect(ws.getState().sidebarVisible).toBe(false);
  });
});

describe("automatic reload", () => {
  it("reads a file shown in both panes once and gives both the new text and the same time", async () => {
    const { ws, disk, reads } = setup();
    await ws.openInMain("/r/a.md", "pin");
    await ws.openInRight("/r/a.md");
    disk.set("/r/a.md", "# A2");
    reads.length = 0;
    await ws.fileChanged("/r/a.md");
    const s = ws.getState();
    expect(reads).toEqual(["/r/a.md"]);
    expect([s.main?.content, s.right?.content]).toEqual(["# A2", "# A2"]);
    expect(s.reloadedAt).toEqual({ main: "12:00:00", right: "12:00:00" });
  });

  it("a deleted shown file turns missing with the reload notice and keeps its text; re-created, it comes back", async () => {
    const { ws, disk } = setup();
    await ws.openInMain("/r/a.md", "pin");
    disk.delete("/r/a.md");
    await ws.fileChanged("/r/a.md");
    expect(listed(ws)).toEqual(["/r/a.md!"]);
    expect(ws.getState().main?.content).toBe("# A");
    expect(ws.getState().notice?.message).toMatch(/^Reload failed \(the file may have been deleted or moved\): /);
    disk.set("/r/a.md", "# again");
    await ws.fileChanged("/r/a.md");
    expect(listed(ws)).toEqual(["/r/a.md"]);
    expect(ws.getState().main?.content).toBe("# again");
  });

  it("a listed file shown in no pane only has its missing mark updated", async () => {
    const { ws, disk, reads } = setup();
    await ws.openInMain("/r/a.md", "pin");
    await ws.openInMain("/r/b.md", "pin");
    disk.delete("/r/a.md");
    reads.length = 0;
    await ws.fileChanged("/r/a.md");
    expect(reads).toEqual([]);
    expect(listed(ws)).toEqual(["/r/a.md!", "/r/b.md"]);
    expect(ws.getState().notice).toBeNull();
  });
});

describe("paths from outside", () => {
  it("three dropped files are kept open and the first is shown", async () => {
    const { ws } = setup();
    await ws.openPaths(["/r/a.md", "/r/b.md", "/r/c.md"]);
    expect(listed(ws)).toEqual(["/r/a.md", "/r/b.md", "/r/c.md"]);
    expect(ws.getState().main?.path).toBe("/r/a.md");
  });

  it("dropped on the right pane, the files open there and the right pane ends on the first", async () => {
    const { ws } = setup();
    await ws.openInMain("/r/d.md", "pin");
    await ws.openPaths(["/r/a.md", "/r/b.md"], "right");
    expect(ws.getState().right?.path).toBe("/r/a.md");
    expect(ws.getState().main?.path).toBe("/r/d.md");
    expect(listed(ws)).toEqual(["/r/d.md", "/r/a.md", "/r/b.md"]);
  });
});

describe("waiting for files", () => {
  it("marks the pane that waits for a text and ends the wait in the step that shows it", async () => {
    const { ws, host } = setup();
    const seen: string[] = [];
    ws.subscribe(() => {
      const s = ws.getState();
      seen.push(`${s.reading.main ?? "-"} ${s.main?.path ?? "-"}`);
    });
    await ws.openInMain("/r/a.md", "pin");
    expect(seen).toEqual(["/r/a.md -", "- /r/a.md"]);
    // A failed read ends the wait too; the pane keeps its document.
    seen.length = 0;
    host.readFile = async () => Promise.reject("Failed to read the file: /r/b.md");
    await ws.openInMain("/r/b.md", "pin");
    expect(seen.filter((line, i) => line !== seen[i - 1])).toEqual(["/r/b.md /r/a.md", "- /r/a.md"]);
  });

  it("an older opening that ends late leaves the newer one's mark alone", async () => {
    const { ws, host } = setup();
    const gates = new Map<string, () => void>();
    const read = host.readFile;
    host.readFile = (path) => new Promise((resolve) => gates.set(path, () => resolve(read(path))));
    const first = ws.openInRight("/r/a.md");
    const second = ws.openInRight("/r/b.md");
    await Promise.resolve();
    gates.get("/r/a.md")!();
    await first;
    expect(ws.getState().reading).toEqual({ main: null, right: "/r/b.md" });
    gates.get("/r/b.md")!();
    await second;
    expect(ws.getState().reading).toEqual({ main: null, right: null });
    expect(ws.getState().right?.path).toBe("/r/b.md");
  });
});

describe("the note that a folder was added", () => {
  function outsider(roots: Root[] = []) {
    const mem = memoryHost({ ...files, "/n/new.md": "# New", "/n/pic.png": "" });
    const painted: string[] = [];
    let paint: () => void = () => undefined;
    mem.host.firstScreen = (path) => {
      painted.push(path);
      return new Promise((resolve) => (paint = resolve));
    };
    const ws = new Workspace(mem.host, { roots });
    ws.markStarted();
    return { ws, mem, painted, paint: () => paint() };
  }

  it("comes after the file's first screen, not before it; the skipped count follows it", async () => {
    const { ws, painted, paint } = outsider();
    await ws.openPaths(["/n/new.md", "/n/pic.png"]);
    expect(ws.getState().main?.path).toBe("/n/new.md");
    expect(ws.getState().roots.map((root) => root.path)).toEqual(["/n"]);
    expect(ws.getState().notice).toBeNull();
    expect(painted).toEqual(["/n/new.md"]);
    const shown: string[] = [];
    ws.subscribe(() => {
      const notice = ws.getState().notice;
      if (notice && shown.at(-1) !== notice.message) shown.push(notice.message);
    });
    paint();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(shown).toEqual(["Added the parent folder to the list: /n", "Skipped 1 non-Markdown item(s)"]);
  });

  it("gives way to a newer notice: a failed read, or anything the user did meanwhile", async () => {
    const failing = outsider();
    failing.mem.host.readFile = async () => Promise.reject("Failed to read the file: /n/new.md");
    await failing.ws.openPaths(["/n/new.md"]);
    expect(failing.painted).toEqual([]);
    expect(failing.ws.getState().notice?.message).toBe("Failed to read the file: /n/new.md");

    const meanwhile = outsider();
    await meanwhile.ws.openPaths(["/n/new.md"]);
    meanwhile.ws.notify("info", "Path copied");
    meanwhile.paint();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(meanwhile.ws.getState().notice?.message).toBe("Path copied");
  });

  it("shows at once when nothing was opened to wait for, and the skipped count alone never waits", async () => {
    const { ws, painted } = outsider([{ path: "/r", name: "r" }]);
    await ws.openPaths(["/n/pic.png"]);
    expect(ws.getState().notice?.message).toBe("Skipped 1 non-Markdown item(s)");
    await ws.openPaths(["/r/a.md", "/r/b.md", "/n/pic.png"]);
    expect(ws.getState().notice?.message).toBe("Skipped 1 non-Markdown item(s)");
    expect(painted).toEqual([]);
  });
});

describe("roots", () => {
  it("reorders within bounds and sorts once by name", () => {
    const mem = memoryHost(files);
    const roots = ["zeta", "Alpha", "beta10", "beta9"].map((name) => ({ path: `/x/${name}`, name }));
    const ws = new Workspace(mem.host, { roots });
    ws.reorderRoots(0, 99);
    expect(ws.getState().roots.map((r) => r.name)).toEqual(["Alpha", "beta10", "beta9", "zeta"]);
    ws.reorderRoots(7, 0);
    expect(ws.getState().roots.map((r) => r.name)).toEqual(["Alpha", "beta10", "beta9", "zeta"]);
    ws.reorderRoots(3, 0);
    ws.sortRoots();
    expect(ws.getState().roots.map((r) => r.name)).toEqual(["Alpha", "beta9", "beta10", "zeta"]);
  });

  it("adds a chosen folder once; cancelling the chooser adds nothing; a refused folder is an error notice", async () => {
    const mem = memoryHost(files);
    const answers: (string | null)[] = ["/r", null, "/r"];
    mem.host.chooseFolder = async () => answers.shift() ?? null;
    const ws = new Workspace(mem.host);
    await ws.addRootFromChooser();
    await ws.addRootFromChooser();
    await ws.addRootFromChooser();
    expect(ws.getState().roots).toEqual([{ path: "/r", name: "r" }]);
    mem.host.chooseFolder = async () => "/etc/shadow";
    mem.host.addRoot = async () => Promise.reject("Not a directory: /etc/shadow");
    await ws.addRootFromChooser();
    expect(ws.getState().notice).toMatchObject({ kind: "error", message: "Not a directory: /etc/shadow" });
  });
});

describe("watching", () => {
  it("shows a failed watch once and sends the set again only when the list changes", async () => {
    const mem = memoryHost(files);
    let calls = 0;
    mem.host.watchFiles = async () => {
      calls += 1;
      throw "Failed to watch: no more watches";
    };
    const ws = new Workspace(mem.host);
    ws.markStarted();
    await ws.openInMain("/r/a.md", "pin");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(calls).toBe(2);
    expect(ws.getState().notice?.message).toBe("Failed to watch: no more watches");
    await ws.openInMain("/r/b.md", "pin");
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(calls).toBe(3);
  });
});
