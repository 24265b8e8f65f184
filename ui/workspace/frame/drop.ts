import type { PaneId } from "./workspace";

export type DropTarget = "window" | PaneId;

/**
 * The pane under a dragged file. The platform reports the pointer in
 * physical pixels; the page lays out in CSS pixels.
 */
export function paneUnderPointer(physicalX: number, devicePixelRatio: number, rightPaneLeft: number | null): PaneId {
  if (rightPaneLeft === null) return "main";
  const x = physicalX / (devicePixelRatio > 0 ? devicePixelRatio : 1);
  return x >= rightPaneLeft ? "right" : "main";
}

/** What a drag over the window highlights: the whole window with one pane, else the pane under the pointer. */
export function dropTargetFor(physicalX: number, devicePixelRatio: number, rightPaneLeft: number | null): DropTarget {
  return rightPaneLeft === null ? "window" : paneUnderPointer(physicalX, devicePixelRatio, rightPaneLeft);
}
