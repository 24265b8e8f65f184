import { describe, expect, it } from "vitest";
import type { PathClass, Root } from "../host";
import { isInsideAnyRoot, parentFolder, planOpenPaths } from "./open-paths";

function fakeHost(kinds: Record<string, PathClass["kind"]>) {
  const added: string[] = [];
  return {
    added,
    classify: async (paths: string[]) => paths.map((path) => ({ path, kind: kinds[path] ?? "missing" })),
    addRoot: async (path: string): Promise<Root> => {
      added.push(path);
      return { path, name: path.slice(path.lastIndexOf("/") + 1) || path };
    },
  };
}

describe("planOpenPaths", () => {
  it("adds folders, opens Markdown files and adds a missing parent once", async () => {
    const host = fakeHost({
      "/w/docs": "dir",
      "/new/a.md": "markdown",
      "/new/b.md": "markdown",
      "/w/docs/c.md": "markdown",
      "/x/pic.png": "other",
      "/gone.md": "missing",
    });
    const result = await planOpenPaths(
      ["/w/docs", "/new/a.md", "/new/b.md", "/w/docs/c.md", "/x/pic.png", "/gone.md"],
      [],
      host,
    );
    expect(result.files).toEqual(["/new/a.md", "/new/b.md", "/w/docs/c.md"]);
    expect(result.roots.map((r) => r.path)).toEqual(["/w/docs", "/new"]);
    expect(result.autoAdded.map((r) => r.path)).toEqual(["/new"]);
    expect(result.skipped).toBe(2);
    expect(host.added).toEqual(["/w/docs", "/new"]);
  });

  it("does nothing for no paths", async () => {
    const host = fakeHost({});
    expect(await planOpenPaths([], [{ path: "/r", name: "r" }], host)).toEqual({
      roots: [{ path: "/r", name: "r" }],
      files: [],
      autoAdded: [],
      skipped: 0,
    });
    expect(host.added).toEqual([]);
  });
});

describe("path helpers", () => {
  it.each([
    ["/notes", true],
    ["/notes/a.md", true],
    ["/notes2/a.md", false],
    ["/", false],
  ])("%s inside /notes: %s", (path, inside) => {
    expect(isInsideAnyRoot(path, [{ path: "/notes", name: "notes" }])).toBe(inside);
  });
  it("parent folders", () => {
    expect(parentFolder("/a/b.md")).toBe("/a");
    expect(parentFolder("/b.md")).toBe("/");
    expect(isInsideAnyRoot("/b.md", [{ path: "/", name: "/" }])).toBe(true);
  });
});
