import { describe, expect, it } from "vitest";

import {
  type OpenFileEntry,
  afterOpenInMain,
  afterOpenInRight,
  displayOrder,
  moveItem,
  nextAfterRemoval,
  removeEntry,
  reorderOpen,
  sortOpen,
  withMissing,
  withoutFolder,
} from "./open-files";

const kept = (path: string, missing = false): OpenFileEntry => ({ path, missing, preview: false });
const preview = (path: string): OpenFileEntry => ({ path, missing: false, preview: true });
const paths = (list: readonly OpenFileEntry[]) => list.map((e) => `${e.path}${e.preview ? "*" : ""}${e.missing ? "!" : ""}`);

describe("opening in the main pane", () => {
  it.each([
    ["a click on A then on B leaves B alone as the preview", [preview("/r/A")], "/r/B", "preview", ["/r/B*"]],
    ["a double click keeps the preview open in place", [kept("/r/X"), preview("/r/A")], "/r/A", "pin", ["/r/X", "/r/A"]],
    ["showing a kept-open file ends the preview", [kept("/r/A"), preview("/r/B")], "/r/A", "show", ["/r/A"]],
    ["show adds nothing that is not listed", [kept("/r/A")], "/r/C", "show", ["/r/A"]],
    ["a pinned new file is appended kept open", [kept("/r/A"), preview("/r/B")], "/r/C", "pin", ["/r/A", "/r/C"]],
    ["previewing a kept-open file leaves it kept open", [kept("/r/A")], "/r/A", "preview", ["/r/A"]],
    ["a missing entry read again is ordinary", [kept("/r/A", true)], "/r/A", "show", ["/r/A"]],
    ["showing the preview itself keeps it the preview", [kept("/r/A"), preview("/r/B")], "/r/B", "show", ["/r/A", "/r/B*"]],
  ] as const)("%s", (_name, list, path, mode, expected) => {
    expect(paths(afterOpenInMain(list, path, mode))).toEqual(expected);
  });

  it("never leaves two previews", () => {
    const list = [preview("/r/A"), kept("/r/K"), preview("/r/B")];
    expect(paths(afterOpenInMain(list, "/r/C", "preview"))).toEqual(["/r/K", "/r/C*"]);
  });
});

describe("opening in the right pane", () => {
  it.each([
    ["appends a new file kept open", [kept("/r/A")], "/r/B", ["/r/A", "/r/B"]],
    ["keeps a preview opened there and leaves others alone", [preview("/r/A"), kept("/r/K")], "/r/A", ["/r/A", "/r/K"]],
    ["does not touch another preview", [preview("/r/A")], "/r/B", ["/r/A*", "/r/B"]],
  ] as const)("%s", (_name, list, path, expected) => {
    expect(paths(afterOpenInRight(list, path))).toEqual(expected);
  });
});

describe("removal chooses the next file", () => {
  const three = [kept("/r/1"), kept("/r/2"), kept("/r/3")];
  it.each([
    ["the second of three shows the former third", "/r/2", "/r/3"],
    ["the last shows the new last", "/r/3", "/r/2"],
    ["the first shows the former second", "/r/1", "/r/2"],
  ])("%s", (_name, removed, next) => {
    const { list, index } = removeEntry(three, removed);
    expect(list).toHaveLength(2);
    expect(nextAfterRemoval(list, index)).toBe(next);
  });

  it("removing the only entry leaves nothing to show", () => {
    const { list, index } = removeEntry([kept("/r/1")], "/r/1");
    expect(nextAfterRemoval(list, index)).toBeNull();
  });
});

describe("reorder and sort", () => {
  const list = [kept("/r/a"), kept("/r/b"), preview("/r/p"), kept("/r/c")];
  it.each([
    ["the first below the last (drop index 3, target 2)", 0, 2, ["/r/b", "/r/c", "/r/a", "/r/p*"]],
    ["the last to the top", 2, 0, ["/r/c", "/r/a", "/r/b", "/r/p*"]],
    ["a target past the end is clamped", 0, 99, ["/r/b", "/r/c", "/r/a", "/r/p*"]],
    ["a negative target is clamped", 2, -5, ["/r/c", "/r/a", "/r/b", "/r/p*"]],
    ["a start outside the kept entries changes nothing but the preview's place", 3, 0, ["/r/a", "/r/b", "/r/c", "/r/p*"]],
  ] as const)("%s", (_name, from, to, expected) => {
    expect(paths(reorderOpen(list, from, to))).toEqual(expected);
  });

  it("sorts kept-open entries by file name, numbers as numbers, preview last", () => {
    const unsorted = [kept("/z/file10.md"), preview("/a/aaa.md"), kept("/a/File2.md"), kept("/m/beta.md")];
    expect(paths(sortOpen(unsorted))).toEqual(["/m/beta.md", "/a/File2.md", "/z/file10.md", "/a/aaa.md*"]);
  });

  it("moves generic items within bounds", () => {
    expect(moveItem(["a", "b", "c"], 1, 0)).toEqual(["b", "a", "c"]);
    expect(moveItem(["a", "b", "c"], -1, 0)).toEqual(["a", "b", "c"]);
    expect(moveItem(["a", "b", "c"], 3, 0)).toEqual(["a", "b", "c"]);
  });

  it("shows kept-open entries first and the preview last", () => {
    expect(paths(displayOrder([preview("/p"), kept("/a")]))).toEqual(["/a", "/p*"]);
  });
});

describe("marks and roots", () => {
  it("sets and clears the missing mark, returning the same list when nothing changes", () => {
    const list = [kept("/r/a")];
    const marked = withMissing(list, "/r/a", true);
    expect(paths(marked)).toEqual(["/r/a!"]);
    expect(withMissing(marked, "/r/a", true)).toBe(marked);
    expect(withMissing(list, "/r/zz", true)).toBe(list);
  });

  it("drops the files of a removed root only, not a sibling whose name starts alike", () => {
    const list = [kept("/r/a.md"), kept("/r/sub/b.md"), kept("/r2/c.md"), kept("/r")];
    expect(paths(withoutFolder(list, "/r"))).toEqual(["/r2/c.md"]);
  });
});
