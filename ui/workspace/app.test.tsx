import { act } from "react";
import { createRoot, type Root as ReactRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { FileContent, PathClass, Root } from "../host";
import { stubLayout } from "../document/test-pane";
import { App } from "./app";
import { Workspace, type WorkspaceHost } from "./frame/workspace";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

/** A gate the test opens: the host's answer arrives when the test says so. */
function gate<T>() {
  let open: (value: T) => void = () => undefined;
  const promise = new Promise<T>((resolve) => (open = resolve));
  return { promise, open };
}

let container: HTMLDivElement;
let root: ReactRoot;
let pending: ReturnType<typeof gate<string[]>>;
/** What the page showed, one line per change of the frame. */
let seen: string[];
let observer: MutationObserver;

/** The frame's state as a reader would name it. */
function frameState(): string {
  const parts: string[] = [];
  if (container.querySelector(".placeholder")) parts.push("placeholder");
  if (container.querySelector(".pane-opening")) parts.push("opening");
  if (container.querySelector(".markdown-body")?.childElementCount) parts.push("document");
  // The held pane's own wait mark is part of "opening" (it shows should the start-up take long).
  if (container.querySelector(".pane:not(.pane-opening) > .sorvel-pending")) parts.push("wait mark");
  const notice = container.querySelector(".notice");
  if (notice) parts.push(`notice: ${notice.textContent}`);
  return parts.join(", ") || "blank";
}

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  pending = gate<string[]>();
  // The host's side of the channel: only what the frame asks for itself.
  const answer = (value: unknown) => JSON.stringify({ ok: true, value });
  window.webkit = {
    messageHandlers: {
      sorvel: {
        postMessage: async (message: string) => {
          const { cmd } = JSON.parse(message) as { cmd: string };
          if (cmd === "take_pending_open_paths") return answer(await pending.promise);
          if (cmd === "list_dir") return answer({ dirs: [], files: [], truncated: false });
          return answer(null);
        },
      },
      sorvelPlatform: { postMessage: async () => answer("1.0.0") },
    },
  };
  vi.stubGlobal("matchMedia", () => ({ matches: false, addEventListener() {}, removeEventListener() {} }));
  stubLayout();
  seen = [];
  observer = new MutationObserver(() => {
    const state = frameState();
    if (seen.at(-1) !== state) seen.push(state);
  });
  observer.observe(container, { childList: true, subtree: true, characterData: true });
  root = createRoot(container);
});

afterEach(() => {
  observer.disconnect();
  act(() => root.unmount());
  container.remove();
  delete window.webkit;
  vi.unstubAllGlobals();
});

function workspace(files: Record<string, string>, firstScreen?: WorkspaceHost["firstScreen"]) {
  const host: WorkspaceHost = {
    readFile: async (path) => {
      const content = files[path];
      if (content === undefined) throw `Failed to read the file: ${path}`;
      return { path, content, size: content.length } satisfies FileContent;
    },
    statFile: async (path) => path in files,
    classifyPaths: async (paths) => paths.map((path): PathClass => ({ path, kind: path in files ? "markdown" : "missing" })),
    addRoot: async (path): Promise<Root> => ({ path, name: path.slice(path.lastIndexOf("/") + 1) }),
    removeRoot: async () => null,
    watchFiles: async () => null,
    chooseFolder: async () => null,
    hideMainWindow: async () => null,
    now: () => "12:00:00",
    firstScreen,
  };
  return new Workspace(host);
}

/** Lets every pending answer and the renders after it run. */
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

describe("the frame while the workspace starts", () => {
  it("a file named at launch comes first: no placeholder, and the folder note only after its first screen", async () => {
    const paint = gate<void>();
    const ws = workspace({ "/n/new.md": "# New\n\ntext" }, () => paint.promise);
    act(() => root.render(<App workspace={ws} />));
    await settle();
    expect(frameState()).toBe("opening");
    pending.open(["/n/new.md"]);
    await settle();
    expect(frameState()).toBe("document");
    await act(async () => paint.open());
    await settle();
    expect(frameState()).toBe("document, notice: Added the parent folder to the list: /n");
    expect(seen).toEqual(["opening", "document", "document, notice: Added the parent folder to the list: /n"]);
  });

  it("a restored document is held back while the file named at launch replaces it", async () => {
    const ws = workspace({ "/r/old.md": "# Old", "/r/new.md": "# New" });
    const restore = async (target: Workspace) => {
      target.update({ roots: [{ path: "/r", name: "r" }] });
      await target.openInMain("/r/old.md", "pin");
    };
    act(() => root.render(<App workspace={ws} hooks={{ restore }} />));
    await settle();
    expect(ws.getState().main?.path).toBe("/r/old.md");
    expect(frameState()).toBe("opening");
    pending.open(["/r/new.md"]);
    await settle();
    expect(container.querySelector(".markdown-body h1")?.textContent).toBe("New");
    // The old document never reached the screen; going back still finds it.
    expect(seen).toEqual(["opening", "document"]);
    expect(ws.getState().history.main.paths).toEqual(["/r/old.md", "/r/new.md"]);
  });

  it.each([
    ["nothing named at launch", [], "placeholder"],
    ["a launch file that cannot be read", ["/n/gone.md"], "placeholder, notice: Failed to read the file: /n/gone.md"],
  ])("%s: the placeholder once the start-up has settled", async (_, paths, end) => {
    const ws = workspace({ "/n/gone.md": "" });
    const read = ws["host"].readFile;
    ws["host"].readFile = (path) => (path === "/n/gone.md" ? Promise.reject(`Failed to read the file: ${path}`) : read(path));
    act(() => root.render(<App workspace={ws} />));
    await settle();
    expect(frameState()).toBe("opening");
    pending.open(paths);
    await settle();
    expect(frameState()).toBe(end);
    expect(seen.filter((state) => state.includes("document"))).toEqual([]);
    // An error of the start-up comes with the placeholder, not over a blank pane.
    expect(seen.filter((state) => state.includes("notice") && !state.includes("placeholder"))).toEqual([]);
  });

  it("a pane waiting long for a file's text shows the wait mark until the text is there", async () => {
    const slow = gate<void>();
    const ws = workspace({ "/r/a.md": "# A", "/r/b.md": "# B" });
    const read = ws["host"].readFile;
    ws["host"].readFile = async (path) => {
      if (path === "/r/b.md") await slow.promise;
      return read(path);
    };
    act(() => root.render(<App workspace={ws} />));
    pending.open([]);
    await settle();
    await act(async () => void (await ws.openInMain("/r/a.md", "pin")));
    expect(frameState()).toBe("document");
    let opened: Promise<boolean> = Promise.resolve(false);
    act(() => void (opened = ws.openInMain("/r/b.md", "pin")));
    await act(async () => void (await new Promise((resolve) => setTimeout(resolve, 400))));
    expect(frameState()).toBe("document, wait mark");
    expect(container.querySelector('.pane-main [role="status"]')?.textContent).toBe("Opening…");
    await act(async () => {
      slow.open();
      await opened;
    });
    expect(frameState()).toBe("document");
    expect(container.querySelector(".markdown-body h1")?.textContent).toBe("B");
  });
});

describe("the frame after an automatic reload and a change of language", () => {
  const doc = "# A\n\ntext\n\n## B\n\nmore\n";

  async function shown() {
    const ws = workspace({ "/r/a.md": doc });
    ws.update({ roots: [{ path: "/r", name: "r" }] });
    act(() => root.render(<App workspace={ws} />));
    pending.open([]);
    await settle();
    await act(async () => void (await ws.openInMain("/r/a.md", "pin")));
    return ws;
  }
  const sidebarLabel = () => container.querySelector('.section-heading[data-section="openFiles"] .section-label')?.textContent;

  it("a reload that clears the file's missing mark clears it in the sidebar too, with the new text and its stamp", async () => {
    const ws = await shown();
    ws.update((s) => ({ openFiles: s.openFiles.map((entry) => ({ ...entry, missing: true })) }));
    await settle();
    expect(container.querySelectorAll(".open-row.missing")).toHaveLength(1);
    ws["host"].readFile = async (path) => ({ path, content: doc + "\nOne more line.\n", size: 0 });
    await act(async () => void (await ws.fileChanged("/r/a.md")));
    expect(container.querySelectorAll(".open-row.missing")).toHaveLength(0);
    expect(container.querySelector(".markdown-body")?.textContent).toContain("One more line.");
    expect(container.querySelector(".pane-main")?.textContent).toContain("↻ reloaded 12:00:00");
  });

  it("switching the language relabels the sidebar and the outline, whose other inputs stay the same", async () => {
    const ws = await shown();
    act(() => ws.update((s) => ({ outlineOpen: { ...s.outlineOpen, main: true } })));
    expect([sidebarLabel(), container.querySelector(".outline-heading")?.textContent]).toEqual(["Open Files", "Outline"]);
    act(() => ws.setLanguage("ja"));
    expect([sidebarLabel(), container.querySelector(".outline-heading")?.textContent]).toEqual(["開いているファイル", "見出し"]);
    act(() => ws.setLanguage("en"));
  });
});
