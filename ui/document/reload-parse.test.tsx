import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { MarkdownPane } from "./markdown-pane";
import { reloadMemo, resetReloadMemo } from "./reload-parse";
import { paneProps, stubLayout } from "./test-pane";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const roots: Root[] = [];
const hosts: HTMLElement[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  resetReloadMemo();
  stubLayout();
});

afterEach(() => {
  for (const root of roots.splice(0)) act(() => root.unmount());
  for (const host of hosts.splice(0)) host.remove();
  resetReloadMemo();
  vi.useRealTimers();
});

const props = (content: string, filePath: string) => paneProps({ content, filePath });

function mount(content: string): { body: () => string; show: (next: string, path?: string) => void } {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  hosts.push(host);
  roots.push(root);
  act(() => root.render(<MarkdownPane {...props(content, "/r/a.md")} />));
  return {
    body: () => host.querySelector(".markdown-body")!.innerHTML,
    show: (next, path = "/r/a.md") => act(() => root.render(<MarkdownPane {...props(next, path)} />)),
  };
}

/** A README-like text of many sections, so that it is cut into many chunks. */
function readme(sections: number): string {
  const parts = ["# Project", ""];
  for (let i = 0; i < sections; i++) {
    parts.push(`## Part ${i}`, "", `Some *text* for part ${i}, see [the guide][guide] and \`code ${i}\`.`, "");
    parts.push("```ts", `export const value${i} = ${i};`, "```", "");
    parts.push("| a | b |", "|---|---|", `| ${i} | x |`, "");
  }
  parts.push("[guide]: https://example.com/guide", "");
  return parts.join("\n");
}

describe("a reload of a document shown in one pass parses only what changed", () => {
  const base = readme(40);
  // Whether most chunks are kept: a changed reference definition makes every inline parse again,
  // a fence left open swallows the rest, and footnotes make the whole text parse at once.
  it.each([
    ["a line appended", base + "\nOne more line.\n", true],
    ["a paragraph changed in the middle", base.replace("for part 20,", "for part twenty,"), true],
    ["a heading made the same as a later one (ids are unique over the whole)", base.replace("## Part 3\n", "## Part 30\n"), true],
    ["a section removed", base.replace(/## Part 12\n[\s\S]*?## Part 13\n/, "## Part 13\n"), true],
    ["a reference definition changed (links above it follow)", base.replace("https://example.com/guide", "https://example.com/other"), false],
    ["a fence opened that runs to the end", base.replace("## Part 25\n", "## Part 25\n\n```\n"), false],
    ["a footnote defined (numbers run over the whole)", base + "\nA note.[^n]\n\n[^n]: The note.\n", false],
  ])("%s: the same document as a render from scratch", (_name, edited, kept) => {
    const pane = mount(base);
    // The page goes idle: the shown document is parsed into the memo.
    act(() => vi.advanceTimersByTime(1_000));
    const memo = reloadMemo();
    expect(memo).not.toBeNull();
    expect(memo!.lastParse.chunks).toBeGreaterThan(10);

    pane.show(edited);
    const reloaded = pane.body();
    // Most of the text was parsed before: only the chunks around the change are parsed again.
    if (kept) expect(memo!.lastParse.parsed).toBeLessThan(memo!.lastParse.chunks / 2);

    resetReloadMemo();
    const fresh = mount(edited);
    expect(reloaded).toBe(fresh.body());
  });

  it("leaves the memo unmade while the page has not been idle, and parses the whole as before", () => {
    const pane = mount(base);
    expect(reloadMemo()).toBeNull();
    pane.show(base + "\nMore.\n");
    expect(pane.body()).toContain("More.");
    expect(reloadMemo()).toBeNull();
  });

  it("is made while a document is rewritten several times a second, not put off for as long as that goes on", () => {
    const pane = mount(base);
    for (let i = 0; i < 12; i++) {
      act(() => vi.advanceTimersByTime(300));
      pane.show(`${base}\nRewrite ${i}.\n`);
    }
    // 3.6 s of reloads 0.3 s apart: the memo did not wait for a quiet half second.
    expect(reloadMemo()).not.toBeNull();
  });

  it("parses into the memo the document shown when the page goes idle, not the one shown first", () => {
    const pane = mount(base);
    act(() => vi.advanceTimersByTime(100));
    const other = readme(20).replaceAll("Part", "Step");
    // Another file in the same pane, before the memo is made: that text is what is parsed into it.
    pane.show(other, "/r/b.md");
    act(() => vi.advanceTimersByTime(1_000));
    expect(reloadMemo()!.lastParse.chunks).toBeGreaterThan(3);
    pane.show(other + "\nMore.\n", "/r/b.md");
    expect(reloadMemo()!.lastParse.parsed).toBeLessThan(reloadMemo()!.lastParse.chunks);
  });
});
