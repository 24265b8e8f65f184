/**
 * Per-pane back/forward history: a list of paths and the index of the current
 * one. Pure values; the workspace keeps one per pane.
 */

export interface History {
  paths: readonly string[];
  /** −1 while the list is empty. */
  index: number;
}

/** The oldest entries go beyond this many. */
export const HISTORY_LIMIT = 50;

export const emptyHistory: History = { paths: [], index: -1 };

/**
 * Records a visit. Visiting the current entry again changes nothing; a visit
 * after going back drops the entries ahead, like a browser.
 */
export function pushHistory(history: History, path: string): History {
  if (history.index >= 0 && history.paths[history.index] === path) return history;
  const paths = [...history.paths.slice(0, history.index + 1), path];
  const kept = paths.length > HISTORY_LIMIT ? paths.slice(paths.length - HISTORY_LIMIT) : paths;
  return { paths: kept, index: kept.length - 1 };
}

export function canGoBack(history: History): boolean {
  return history.index > 0;
}

export function canGoForward(history: History): boolean {
  return history.index >= 0 && history.index < history.paths.length - 1;
}

/** The history moved by `delta` and the path it lands on; null when that leaves the list. */
export function stepHistory(history: History, delta: number): { history: History; path: string } | null {
  const index = history.index + delta;
  if (history.index < 0 || index < 0 || index >= history.paths.length) return null;
  return { history: { paths: history.paths, index }, path: history.paths[index]! };
}
