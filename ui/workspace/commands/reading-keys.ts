/**
 * The reading keys: Home and End, Page Up and Down, Space and Shift+Space and
 * the arrows scroll the focused pane, wherever the keyboard focus is, unless
 * it is in something that uses those keys itself (a text box, a list, a
 * button for Space). Without this the keys scroll nothing until the reader
 * has clicked into the document.
 */

import type { KeyPress } from "./command-table";

/** One arrow press, in CSS pixels. */
export const ARROW_STEP = 40;
/** What a page step keeps of the previous screen, so the reader does not lose the line. */
export const PAGE_OVERLAP = 40;

export interface ScrollBox {
  scrollTop: number;
  scrollLeft: number;
  scrollHeight: number;
  scrollWidth: number;
  clientHeight: number;
  clientWidth: number;
}

/** Where a reading key moves the view to, or null when the key is not one. */
export interface ScrollTarget {
  top: number;
  left: number;
}

function clamp(value: number, max: number): number {
  return Math.min(Math.max(0, max), Math.max(0, value));
}

/**
 * The scroll offset a key press leads to. Ctrl (or Cmd) is allowed only with
 * Home and End, which then mean the same as without it; Alt never.
 */
export function readingKeyTarget(press: KeyPress, box: ScrollBox): ScrollTarget | null {
  if (press.altKey) return null;
  const withCtrl = press.ctrlKey || press.metaKey;
  const maxTop = box.scrollHeight - box.clientHeight;
  const maxLeft = box.scrollWidth - box.clientWidth;
  const page = Math.max(ARROW_STEP, box.clientHeight - PAGE_OVERLAP);
  const vertical = (top: number): ScrollTarget => ({ top: clamp(top, maxTop), left: box.scrollLeft });
  const horizontal = (left: number): ScrollTarget => ({ top: box.scrollTop, left: clamp(left, maxLeft) });

  if (press.key === "Home" || press.key === "End") {
    if (press.shiftKey) return null;
    return vertical(press.key === "Home" ? 0 : maxTop);
  }
  if (withCtrl) return null;
  if (press.key === " ") return vertical(box.scrollTop + (press.shiftKey ? -page : page));
  // Shift with the other keys extends a selection; that is not reading.
  if (press.shiftKey) return null;
  switch (press.key) {
    case "PageDown":
      return vertical(box.scrollTop + page);
    case "PageUp":
      return vertical(box.scrollTop - page);
    case "ArrowDown":
      return vertical(box.scrollTop + ARROW_STEP);
    case "ArrowUp":
      return vertical(box.scrollTop - ARROW_STEP);
    case "ArrowRight":
      return horizontal(box.scrollLeft + ARROW_STEP);
    case "ArrowLeft":
      return horizontal(box.scrollLeft - ARROW_STEP);
    default:
      return null;
  }
}
