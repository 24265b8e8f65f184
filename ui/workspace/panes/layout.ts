/** Sizes of the window's columns: the sidebar's width and the two panes' share. */

export const DEFAULT_SIDEBAR_WIDTH = 300;
export const MIN_SIDEBAR_WIDTH = 180;
export const MAX_SIDEBAR_WIDTH = 480;
/** The sidebar never takes more than this share of the window. */
export const MAX_SIDEBAR_SHARE = 0.4;

export const DEFAULT_PANE_RATIO = 0.5;
export const MIN_PANE_RATIO = 0.2;
export const MAX_PANE_RATIO = 0.8;

/** Width of each splitter strip, in CSS pixels. */
export const SPLITTER_WIDTH = 6;

/**
 * The sidebar width kept within 180 and the smaller of 480 and 40 % of the
 * window; in a narrow window the upper bound wins, so the documents keep room.
 */
export function clampSidebarWidth(width: number, windowWidth: number): number {
  const upper = Math.min(MAX_SIDEBAR_WIDTH, Math.floor(windowWidth * MAX_SIDEBAR_SHARE));
  const value = Number.isFinite(width) ? width : DEFAULT_SIDEBAR_WIDTH;
  return Math.min(Math.max(value, MIN_SIDEBAR_WIDTH), upper);
}

export function clampPaneRatio(ratio: number): number {
  if (!Number.isFinite(ratio)) return DEFAULT_PANE_RATIO;
  return Math.min(Math.max(ratio, MIN_PANE_RATIO), MAX_PANE_RATIO);
}

/** The ratio for a pointer at `x` over a content area measured when the drag began. */
export function ratioAt(x: number, areaLeft: number, areaWidth: number): number {
  return clampPaneRatio(areaWidth > 0 ? (x - areaLeft) / areaWidth : DEFAULT_PANE_RATIO);
}
