/**
 * What the commands and the context menus' items do to the workspace. Plain
 * functions over the workspace store and the host; the shell binds them.
 */

import { invoke, openUrl } from "../../host";
import type { Workspace } from "../frame/workspace";
import { errorMessage, translate } from "../i18n";
import type { CommandHandlers } from "./use-commands";
import type { MenuActions } from "./context-menus";
import { type PaneAccess, markdownToCopy, printFocusedPane, selectAllInPane } from "./pane-commands";
import { type TextSizeCommand, nextTextSize } from "./text-size";

/** The focused pane's document and source, as the pane commands read them. */
export function paneAccess(ws: Workspace, doc: Document = document): PaneAccess {
  const state = ws.getState();
  return {
    focusedPane: ws.focusedPane(),
    documentOf: (pane) =>
      state[pane] === null ? null : doc.querySelector<HTMLElement>(`.pane-${pane} .markdown-body`),
    sourceOf: (pane) => state[pane]?.content ?? null,
  };
}

export interface CommandContext {
  ws: Workspace;
  /** The lightbox's zoom, while it is open; it takes the zoom commands then. */
  lightbox(): { zoomIn(): void; zoomOut(): void; actualSize(): void } | null;
  fontScale(): number;
  changeFontScale(scale: number): void;
  openWebsite(): void;
}

export function commandHandlers(context: CommandContext): CommandHandlers {
  const { ws } = context;
  const zoom = (command: TextSizeCommand) => () => {
    const lightbox = context.lightbox();
    if (lightbox !== null) {
      lightbox[command]();
      return;
    }
    const current = context.fontScale();
    const next = nextTextSize(current, command);
    if (next !== current) context.changeFontScale(next);
  };
  return {
    pickFolder: () => void ws.addRootFromChooser(),
    toggleSidebar: () => ws.update((s) => ({ sidebarVisible: !s.sidebarVisible })),
    toggleRightPane: () => void ws.toggleRightPane(),
    toggleOutline: () => ws.toggleOutline(),
    selectAllInPane: () => selectAllInPane(paneAccess(ws)),
    closeFocusedFile: () => void ws.closeFocusedFile(),
    openWebsite: () => context.openWebsite(),
    zoomIn: zoom("zoomIn"),
    zoomOut: zoom("zoomOut"),
    actualSize: zoom("actualSize"),
    printFocusedPane: () =>
      void printFocusedPane(paneAccess(ws), {
        print: () => invoke("print_webview"),
        printFailed: () => ws.notify("error", translate("printFailed")),
      }),
    copyMarkdownSelectionOrFile: () => {
      const text = markdownToCopy(paneAccess(ws));
      if (text === null) return;
      invoke("copy_text", { text }).then(
        () => ws.notify("info", translate("markdownCopied")),
        () => ws.notify("error", translate("copyFailed")),
      );
    },
    historyBack: () => void ws.navigateHistory(ws.focusedPane(), -1),
    historyForward: () => void ws.navigateHistory(ws.focusedPane(), 1),
  };
}

/** The context menus' items, each reporting its failure (and a copy its success) as a notice. */
export function menuActions(ws: Workspace): MenuActions {
  const fail = (error: unknown) => ws.notify("error", errorMessage(error));
  return {
    removeRoot: (path) => void ws.removeRoot(path),
    reveal: (path) => void invoke("reveal_in_finder", { path }).catch(fail),
    copyPath: (path) =>
      void invoke("copy_path", { path }).then(() => ws.notify("info", translate("pathCopied")), fail),
    openRight: (path) => void ws.openInRight(path),
    keepOpen: (path) => void ws.openInMain(path, "pin"),
    openInEditor: (path) => void invoke("open_in_editor", { path }).catch(fail),
    removeFromList: (path) => void ws.removeFromList(path),
    openInBrowser: (url) => void openUrl(url).catch(() => ws.notify("error", translate("openUrlFailed"))),
    copyUrl: (url) => void invoke("copy_text", { text: url }).then(() => ws.notify("info", translate("urlCopied")), fail),
  };
}
