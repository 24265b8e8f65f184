import { describe, expect, it } from "vitest";

import type { Root } from "../host";
import {
  hasScheme,
  headerDisplay,
  isMarkdownPath,
  matchRoot,
  normalizePath,
  openFileLabel,
  parentDir,
  resolveInScope,
  rootLabels,
  splitAnchor,
} from "./paths";

describe("normalizePath", () => {
  it.each([
    ["C:/a/./b/../c.md", "C:/a/c.md"],
    ["C:/../x", "C:/x"],
    ["/a//b/", "/a/b"],
    ["", "/"],
    ["a/b", "/a/b"],
    ["/../../a", "/a"],
    ["C:", "C:/"],
    ["/a/b/../../..", "/"],
    ["/a/..b/.c", "/a/..b/.c"],
    ["/a\\b/../c", "/c"],
  ])("%s → %s", (input, expected) => {
    expect(normalizePath(input)).toBe(expected);
  });
});

describe("parentDir", () => {
  it.each([
    ["C:/a.md", "C:"],
    ["/a.md", "/"],
    ["a.md", "/"],
    ["/a/b/c.md", "/a/b"],
    ["/a/b/", "/a/b"],
  ])("%s → %s", (input, expected) => {
    expect(parentDir(input)).toBe(expected);
  });
});

describe("splitAnchor", () => {
  it.each([
    ["a.md#intro", { path: "a.md", anchor: "intro" }],
    ["a.md#", { path: "a.md", anchor: "" }],
    ["#top", { path: "", anchor: "top" }],
    ["a.md#x#y", { path: "a.md", anchor: "x#y" }],
    ["a.md", { path: "a.md", anchor: null }],
  ])("%s", (input, expected) => {
    expect(splitAnchor(input)).toEqual(expected);
  });
});

describe("hasScheme", () => {
  it.each([
    ["https://x", true],
    ["mailto:a@b", true],
    ["C:/docs/a.md", true],
    ["git+ssh:x", true],
    ["a.b-c:x", true],
    ["1http:x", false],
    ["docs/a:b.md", false],
    ["./x:y", false],
    ["", false],
  ])("%s → %s", (input, expected) => {
    expect(hasScheme(input)).toBe(expected);
  });
});

describe("resolveInScope", () => {
  const file = "C:/docs/guide/intro.md";
  const roots = ["C:/docs"];

  it.each([
    ["a sibling", "setup.md", "C:/docs/guide/setup.md"],
    ["a file one folder up", "../setup.md", "C:/docs/setup.md"],
    ["a percent-encoded UTF-8 name", "../%E6%97%A5%E6%9C%AC.md", "C:/docs/日本.md"],
    ["an encoded space", "my%20notes.md", "C:/docs/guide/my notes.md"],
    ["an escaped reserved character, left encoded", "a%23b.md", "C:/docs/guide/a%23b.md"],
    ["a query, kept in the path", "a.md?x=1", "C:/docs/guide/a.md?x=1"],
    ["the root folder itself", "..", "C:/docs"],
    ["the document's own folder", "", "C:/docs/guide"],
    ["a malformed escape, taken as written", "100%.md", "C:/docs/guide/100%.md"],
  ])("resolves %s", (_name, ref, expected) => {
    expect(resolveInScope(file, ref, roots)).toBe(expected);
  });

  it.each([
    ["a reference that leads outside", "../../x.md"],
    ["a drive path (it has a scheme)", "C:/docs/setup.md"],
    ["an absolute path", "/docs/setup.md"],
    ["a URL", "https://example.com/a.md"],
    ["a protocol-relative URL", "//example.com/a.md"],
    ["a sibling folder whose name starts like the root", "../../docs2/a.md"],
    ["an encoded climb out of the root", "%2E%2E/%2E%2E/x.md"],
    ["a malformed escape outside the root", "../../%E0%A4%A.md"],
  ])("refuses %s", (_name, ref) => {
    expect(resolveInScope(file, ref, roots)).toBeNull();
  });

  it("normalises the roots before comparing", () => {
    expect(resolveInScope("/n/a.md", "b.md", ["/n/./x/../"])).toBe("/n/b.md");
  });

  it("accepts anything below a top-level root", () => {
    expect(resolveInScope("/a.md", "b/c.md", ["/"])).toBe("/b/c.md");
    expect(resolveInScope("C:/a.md", "b.md", ["C:/"])).toBe("C:/b.md");
  });

  it("resolves nothing without roots", () => {
    expect(resolveInScope(file, "setup.md", [])).toBeNull();
  });
});

describe("isMarkdownPath", () => {
  it.each([
    ["/a/b.md", true],
    ["/a/b.MD", true],
    ["/a/b.Markdown", true],
    ["/a/b.mdx", false],
    ["/a/b.md.txt", false],
    ["/a/b.md?x=1", false],
    ["/a/docs", false],
  ])("%s → %s", (input, expected) => {
    expect(isMarkdownPath(input)).toBe(expected);
  });
});

describe("matchRoot", () => {
  const p: Root = { path: "C:/p", name: "p" };
  const docs: Root = { path: "C:/p/docs", name: "docs" };

  it.each([
    ["the innermost of nested roots", "C:/p/docs/x.md", [p, docs], docs, "x.md"],
    ["the innermost whatever the order", "C:/p/docs/x.md", [docs, p], docs, "x.md"],
    ["the outer root for its own files", "C:/p/a/b.md", [p, docs], p, "a/b.md"],
  ])("picks %s", (_name, path, roots, root, rel) => {
    expect(matchRoot(path, roots)).toEqual({ root, rel });
  });

  it("picks the first of two roots with the same path", () => {
    const twin: Root = { path: "C:/p", name: "twin" };
    expect(matchRoot("C:/p/a.md", [p, twin])?.root).toBe(p);
  });

  it.each([
    ["a folder whose name starts like a root", "C:/docs2/a.md", [{ path: "C:/docs", name: "docs" }]],
    ["a root's own path", "C:/p", [p]],
    ["a path in no root", "D:/x.md", [p, docs]],
  ])("finds nothing for %s", (_name, path, roots) => {
    expect(matchRoot(path, roots)).toBeNull();
  });
});

describe("rootLabels", () => {
  it.each([
    [
      "shared names told apart by parent folder",
      [
        { path: "C:/a/notes", name: "notes" },
        { path: "D:/b/notes", name: "notes" },
      ],
      ["notes (a)", "notes (b)"],
    ],
    [
      "shared names at drive tops told apart by drive",
      [
        { path: "C:/notes", name: "notes" },
        { path: "D:/notes", name: "notes" },
      ],
      ["notes (C:)", "notes (D:)"],
    ],
    [
      "a shared name directly under /",
      [
        { path: "/notes", name: "notes" },
        { path: "/home/me/notes", name: "notes" },
      ],
      ["notes (/)", "notes (me)"],
    ],
    [
      "unique names left as they are",
      [
        { path: "/a/notes", name: "notes" },
        { path: "/a/docs", name: "docs" },
      ],
      ["notes", "docs"],
    ],
  ])("labels %s", (_name, roots, labels) => {
    expect([...rootLabels(roots)]).toEqual(roots.map((root, i) => [root.path, labels[i]]));
  });
});

describe("openFileLabel and headerDisplay", () => {
  const one: Root[] = [{ path: "/w/notes", name: "notes" }];
  const two: Root[] = [
    { path: "/a/notes", name: "notes" },
    { path: "/b/notes", name: "notes" },
  ];

  it.each([
    ["with one root, the path below it", "/w/notes/sub/x.md", one, "sub/x.md"],
    ["with several roots, the root's label and the path below it", "/b/notes/x.md", two, "notes (b)/x.md"],
    ["outside every root, the file name", "/else/where/y.md", two, "y.md"],
    ["a name without any slash, whole", "y.md", one, "y.md"],
  ])("openFileLabel gives %s", (_name, path, roots, label) => {
    expect(openFileLabel(path, roots)).toBe(label);
  });

  it.each([
    ["nothing with a single root", "/w/notes/x.md", one, null],
    ["the root's label and the path below it", "/a/notes/s/x.md", two, { rootLabel: "notes (a)", rel: "s/x.md" }],
    ["nothing outside every root", "/c/x.md", two, null],
  ])("headerDisplay gives %s", (_name, path, roots, display) => {
    expect(headerDisplay(path, roots)).toEqual(display);
  });
});
