import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { translate } from "../i18n";
import { COPY_FEEDBACK_MS, PaneToolbar, type PaneToolbarProps } from "./pane-toolbar";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

function render(overrides: Partial<PaneToolbarProps> = {}) {
  const props: PaneToolbarProps = {
    pane: "main",
    path: "/home/me/notes/deep/inside/file.md",
    display: null,
    reloadedAt: null,
    focusedMark: false,
    canBack: false,
    canForward: true,
    outlineAvailable: false,
    outlineOpen: false,
    translate,
    onBack: vi.fn(),
    onForward: vi.fn(),
    onReload: vi.fn(),
    onCopyPath: vi.fn(async () => true),
    onCopyMarkdown: vi.fn(async () => false),
    onReveal: vi.fn(),
    onOpenInEditor: vi.fn(),
    onToggleOutline: vi.fn(),
    ...overrides,
  };
  act(() => root.render(<PaneToolbar {...props} />));
  return props;
}

const tool = (title: string) => host.querySelector<HTMLButtonElement>(`button[title="${title}"]`)!;
const copied = () => Array.from(host.querySelectorAll(".tool.copied")).map((b) => b.getAttribute("title"));

async function press(title: string) {
  await act(async () => {
    tool(title).click();
  });
}

describe("the pane toolbar", () => {
  it("keeps the copy check mark 1200 ms after the last of two copies", async () => {
    render();
    await press("Copy Path");
    expect(copied()).toEqual(["Copy Path"]);
    act(() => vi.advanceTimersByTime(800));
    await press("Copy Path");
    act(() => vi.advanceTimersByTime(COPY_FEEDBACK_MS - 1));
    expect(copied()).toEqual(["Copy Path"]);
    act(() => vi.advanceTimersByTime(1));
    expect(copied()).toEqual([]);
  });

  it("moves the one mark to the tool that succeeded last, and shows none for a copy that did nothing", async () => {
    const props = render({ onCopyMarkdown: vi.fn(async () => true) });
    await press("Copy Path");
    await press("Copy as Markdown (whole file)");
    expect(copied()).toEqual(["Copy as Markdown (whole file)"]);
    expect(props.onCopyMarkdown).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(COPY_FEEDBACK_MS));
    render({ onCopyMarkdown: vi.fn(async () => false) });
    await press("Copy as Markdown (whole file)");
    expect(copied()).toEqual([]);
  });

  it("keeps a path's characters in order inside the isolate marks, with the full path as tooltip", () => {
    render();
    const title = host.querySelector(".pane-title")!;
    expect(title.getAttribute("title")).toBe("/home/me/notes/deep/inside/file.md");
    expect(title.textContent).toBe("\u2066/home/me/notes/deep/inside/file.md\u2069");
  });

  it("shows the root's label and the relative path when there is a display split", () => {
    render({ display: { rootLabel: "notes (me)", rel: "deep/inside/file.md" } });
    expect(host.querySelector(".pane-root")!.textContent).toBe("notes (me)/");
    expect(host.querySelector(".pane-rel")!.textContent).toBe("\u2066deep/inside/file.md\u2069");
  });

  it("enables back, forward and outline as told, and draws the outline pressed while open", () => {
    render({ canBack: false, canForward: true, outlineAvailable: true, outlineOpen: true });
    expect(tool("Back (Ctrl+[)").disabled).toBe(true);
    expect(tool("Forward (Ctrl+])").disabled).toBe(false);
    expect(tool("Toggle heading outline").getAttribute("aria-pressed")).toBe("true");
    // The main pane has no close tool; the right pane has no sidebar or open-right tool.
    expect(host.querySelector(".pane-close")).toBeNull();
  });
});
