// What the pane's component tests share: props that do nothing, and the
// browser parts jsdom lacks.
import { vi } from "vitest";

import type { MarkdownPaneProps, PaneTranslate } from "./markdown-pane";
import { defaultScrollPos } from "./scroll-model";

/** A pane's props for `/r/a.md` in the root `/r`, whose handlers do nothing, with `overrides`. */
export function paneProps(overrides: Partial<MarkdownPaneProps> = {}): MarkdownPaneProps {
  return {
    filePath: "/r/a.md",
    content: "",
    roots: ["/r"],
    translate: ((key: string) => key) as PaneTranslate,
    scrollPos: defaultScrollPos,
    onScrollPos: () => {},
    onOpenMarkdown: () => {},
    onPinMarkdown: () => {},
    onOpenInRightPane: () => {},
    onLinkMenu: () => {},
    onNotice: () => {},
    focused: true,
    outlineOpen: false,
    onOutlineOpenChange: () => {},
    onOutlineAvailable: () => {},
    openUrl: async () => null,
    onCopyText: async () => {},
    onZoomFigure: () => {},
    ...overrides,
  };
}

/** jsdom lays nothing out: no frames to wait for, and no sizes to observe. */
export function stubLayout(): void {
  vi.stubGlobal("requestAnimationFrame", () => 0);
  vi.stubGlobal("cancelAnimationFrame", () => {});
  vi.stubGlobal(
    "ResizeObserver",
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
}
