import { describe, expect, it } from "vitest";

import type { DirListing } from "../../host";
import { dragTarget, dropIndexAt, expandAllWalk, matchLabel, refreshWalk, treeRows } from "./tree";

const entry = (path: string) => ({ path, name: path.slice(path.lastIndexOf("/") + 1) });
const listing = (dirs: string[], files: string[] = [], truncated = false): DirListing => ({
  dirs: dirs.map(entry),
  files: files.map(entry),
  truncated,
});

/** A tree of `n` folders: /w holds /w/d0 … /w/d{n-2}, each empty. */
function wideTree(n: number): Map<string, DirListing> {
  const children = Array.from({ length: n - 1 }, (_, i) => `/w/d${i}`);
  const tree = new Map([["/w", listing(children)]]);
  for (const child of children) tree.set(child, listing([], [`${child}/a.md`]));
  return tree;
}

function fakeListDir(tree: Map<string, DirListing>) {
  const calls: string[] = [];
  const listDir = async (path: string) => {
    calls.push(path);
    const found = tree.get(path);
    if (!found) throw new Error(`Failed to read directory: ${path}`);
    return found;
  };
  return { listDir, calls };
}

describe("tree rows", () => {
  const roots = [{ path: "/w/r", name: "r" }];
  const listings = new Map([
    ["/w/r", listing(["/w/r/sub", "/w/r/empty"], ["/w/r/a.md"], true)],
    ["/w/r/sub", listing([], ["/w/r/sub/b.md"])],
    ["/w/r/empty", listing([])],
  ]);

  it("shows folders, then files, then the notes, indented by depth; collapsed folders hide their listing", () => {
    const rows = treeRows(roots, listings, new Set(["/w/r", "/w/r/sub", "/w/r/empty"]));
    expect(rows.map((r) => `${r.kind}:${"depth" in r ? r.depth : 0}:${"note" in r ? r.note : "path" in r ? r.path : r.root.path}`)).toEqual([
      "root:0:/w/r",
      "dir:1:/w/r/sub",
      "file:2:/w/r/sub/b.md",
      "dir:1:/w/r/empty",
      "note:2:dirEmpty",
      "file:1:/w/r/a.md",
      "note:1:dirTruncated",
    ]);
    expect(treeRows(roots, listings, new Set(["/w/r"])).map((r) => r.kind)).toEqual(["root", "dir", "dir", "file", "note"]);
    expect(treeRows(roots, listings, new Set()).map((r) => r.kind)).toEqual(["root"]);
  });

  it("labels roots of the same name by their parent folder", () => {
    const twins = [
      { path: "/a/docs", name: "docs" },
      { path: "/b/docs", name: "docs" },
    ];
    const rows = treeRows(twins, new Map(), new Set());
    expect(rows.map((r) => (r.kind === "root" ? r.label : ""))).toEqual(["docs (a)", "docs (b)"]);
  });
});

describe("filter match labels", () => {
  const match = { path: "/a/docs/x/y.md", rel: "x/y.md", root: "/a/docs" };
  it.each([
    ["one root: the relative path", [{ path: "/a/docs", name: "docs" }], "x/y.md"],
    [
      "two roots of one name: label, slash, relative path",
      [
        { path: "/a/docs", name: "docs" },
        { path: "/b/docs", name: "docs" },
      ],
      "docs (a)/x/y.md",
    ],
    [
      "a root no longer listed: its last segment",
      [
        { path: "/q", name: "q" },
        { path: "/z", name: "z" },
      ],
      "docs/x/y.md",
    ],
  ])("%s", (_name, roots, expected) => {
    expect(matchLabel(match, roots)).toBe(expected);
  });
});

describe("expand all", () => {
  it("over more than 150 folders lists exactly 150, roots included, and says so", async () => {
    const { listDir, calls } = fakeListDir(wideTree(151));
    const result = await expandAllWalk(["/w"], new Map(), new Set(), listDir);
    expect(calls).toHaveLength(150);
    expect(result.expanded.size).toBe(150);
    expect(result.truncated).toBe(true);
  });

  it("over exactly 150 folders lists them all and says nothing", async () => {
    const { listDir, calls } = fakeListDir(wideTree(150));
    const result = await expandAllWalk(["/w"], new Map(), new Set(), listDir);
    expect(calls).toHaveLength(150);
    expect(result.truncated).toBe(false);
  });

  it("walks breadth first over all roots and skips failures silently", async () => {
    const tree = new Map([
      ["/a", listing(["/a/deep"])],
      ["/a/deep", listing(["/a/deep/er"])],
      ["/b", listing(["/b/gone"])],
    ]);
    const { listDir, calls } = fakeListDir(tree);
    const result = await expandAllWalk(["/a", "/b"], new Map(), new Set(), listDir, 4);
    expect(calls).toEqual(["/a", "/b", "/a/deep", "/b/gone"]);
    expect([...result.expanded]).toEqual(["/a", "/b", "/a/deep"]);
    expect(result.truncated).toBe(true);
  });
});

describe("refresh", () => {
  it("lists expanded folders again in expansion order; one that fails collapses and loses its listing", async () => {
    const tree = new Map([
      ["/r", listing(["/r/x"], ["/r/new.md"])],
      ["/r/x", listing([], ["/r/x/a.md"])],
    ]);
    const { listDir, calls } = fakeListDir(tree);
    const before = new Map([
      ["/r", listing(["/r/x", "/r/gone"])],
      ["/r/gone", listing([])],
      ["/r/x", listing([])],
    ]);
    const result = await refreshWalk(before, new Set(["/r", "/r/gone", "/r/x"]), listDir);
    expect(calls).toEqual(["/r", "/r/gone", "/r/x"]);
    expect([...result.expanded]).toEqual(["/r", "/r/x"]);
    expect(result.listings.has("/r/gone")).toBe(false);
    expect(result.listings.get("/r")!.files.map((f) => f.name)).toEqual(["new.md"]);
  });

  it("stops after the budget", async () => {
    const { listDir, calls } = fakeListDir(wideTree(200));
    const all = new Set(["/w", ...Array.from({ length: 199 }, (_, i) => `/w/d${i}`)]);
    await refreshWalk(new Map(), all, listDir);
    expect(calls).toHaveLength(150);
  });
});

describe("row drag", () => {
  // Three rows of 26 px starting at y 100: middles 113, 139, 165.
  const middles = [113, 139, 165];
  it.each([
    ["the first row below the last", 0, 200, 3, 2],
    ["the first row over its own place", 0, 110, 0, 0],
    ["the first row just past its own middle", 0, 120, 1, 0],
    ["the last row to the top", 2, 90, 0, 0],
    ["the middle row between the first two", 1, 126, 1, 1],
  ])("%s", (_name, from, y, drop, target) => {
    expect(dropIndexAt(middles, y)).toBe(drop);
    expect(dragTarget(from, drop)).toBe(target);
  });
});
