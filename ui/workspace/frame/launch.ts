/**
 * What the panes show while the workspace starts and while files are read.
 * Until the start-up has settled (restore done, the files named at launch
 * opened or failed) the panes are held back: the empty-workspace
 * placeholder would flash before a document that is already on its way, and
 * a restored document would flash before the file named at launch replaces
 * it.
 */

import type { PaneId, WorkspaceState } from "./workspace";

export type MainPaneContent = "document" | "opening" | "placeholder";

type PaneState = Pick<WorkspaceState, "main" | "right" | "launched" | "reading">;

/** The main pane: its document, a wait while the start-up settles, or the placeholder. */
export function mainPaneContent(state: PaneState): MainPaneContent {
  if (!state.launched) return "opening";
  return state.main === null ? "placeholder" : "document";
}

/** The right pane appears together with the main pane's document, never before it. */
export function rightPaneShown(state: PaneState): boolean {
  return state.launched && state.right !== null;
}

/** A pane that is on screen and waits for a file's text marks the wait. */
export function readPending(state: PaneState, pane: PaneId): boolean {
  if (!state.launched || state.reading[pane] === null) return false;
  return pane === "main" || state.right !== null;
}
