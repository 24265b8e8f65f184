/**
 * The start-up restore, aimed at the workspace store: what `restoreWorkspace`
 * rebuilds goes into the store's state, its failures into notices.
 */

import type { Workspace } from "../frame/workspace";
import { errorMessage, translate } from "../i18n";
import { pushHistory } from "../panes/history";
import { clampSidebarWidth } from "../panes/layout";
import type { StartupSettings } from "../settings/settings-record";
import { type RestoreHost, restoreWorkspace } from "./restore";

export function restoreIntoWorkspace(
  ws: Workspace,
  host: RestoreHost,
  applySettings: (startup: StartupSettings) => void,
): Promise<void> {
  return restoreWorkspace(host, {
    applySettings,
    applyLayout: (layout) =>
      ws.update((s) => ({
        sidebarVisible: layout.sidebarVisible ?? s.sidebarVisible,
        collapsed: layout.collapsedSections ?? s.collapsed,
        paneRatio: layout.paneRatio ?? s.paneRatio,
        sidebarWidth: layout.sidebarWidth ?? s.sidebarWidth,
      })),
    rootFailed: (error) => ws.notify("error", translate("restoreRootFailed", { error: errorMessage(error) })),
    setRoots: (roots) => ws.update({ roots }),
    setScrollMaps: (main, right) => {
      for (const [pane, map] of [
        ["main", main],
        ["right", right],
      ] as const) {
        ws.scroll[pane].clear();
        for (const [path, pos] of map) ws.scroll[pane].set(path, pos);
      }
    },
    setOpenFiles: (entries) => ws.update({ openFiles: entries }),
    // Shown as read, without a reload time; the focus stays on the main pane.
    showFiles: ({ main, right }) =>
      ws.update((s) => ({
        main: main ?? s.main,
        right: right ?? s.right,
        history: {
          main: main === null ? s.history.main : pushHistory(s.history.main, main.path),
          right: right === null ? s.history.right : pushHistory(s.history.right, right.path),
        },
      })),
    failed: (error) => ws.notify("error", errorMessage(error)),
    clampSidebarWidth: (width) => clampSidebarWidth(width, window.innerWidth),
  });
}
