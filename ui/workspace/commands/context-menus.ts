/**
 * The three context menus: on a root row, on a file (tree row, filter match
 * or open-file row) and on a link inside a rendered document. Each is a list
 * of labelled actions; what an action does is the frame's `MenuActions`.
 */

import type { LinkMenuRequest } from "../../document/link-actions";
import type { Translate } from "../i18n";

export interface ContextMenuItem {
  label: string;
  action: () => void;
}

/** An open context menu, at window coordinates of the pointer. */
export interface ContextMenuState {
  x: number;
  y: number;
  items: ContextMenuItem[];
}

/** What the menus' items do; each reports its own success and failure. */
export interface MenuActions {
  removeRoot(path: string): void;
  reveal(path: string): void;
  copyPath(path: string): void;
  openRight(path: string): void;
  keepOpen(path: string): void;
  openInEditor(path: string): void;
  removeFromList(path: string): void;
  openInBrowser(url: string): void;
  copyUrl(url: string): void;
}

export function rootMenu(path: string, actions: MenuActions, translate: Translate): ContextMenuItem[] {
  return [
    { label: translate("menuRemoveRoot"), action: () => actions.removeRoot(path) },
    { label: translate("revealInFinder"), action: () => actions.reveal(path) },
    { label: translate("copyPath"), action: () => actions.copyPath(path) },
  ];
}

/** Where a file menu was opened: the tree (a row or a filter match) or the open-files list. */
export type FileMenuSource = "tree" | "open";

export function fileMenu(
  path: string,
  source: FileMenuSource,
  actions: MenuActions,
  translate: Translate,
): ContextMenuItem[] {
  const items: ContextMenuItem[] = [
    { label: translate("openRight"), action: () => actions.openRight(path) },
    { label: translate("menuKeepOpen"), action: () => actions.keepOpen(path) },
    { label: translate("openInEditor"), action: () => actions.openInEditor(path) },
    { label: translate("revealInFinder"), action: () => actions.reveal(path) },
    { label: translate("copyPath"), action: () => actions.copyPath(path) },
  ];
  if (source === "open") items.push({ label: translate("menuCloseFromList"), action: () => actions.removeFromList(path) });
  return items;
}

export function linkMenu(request: LinkMenuRequest, actions: MenuActions, translate: Translate): ContextMenuItem[] {
  if (request.kind === "md") {
    return [
      { label: translate("openRight"), action: () => actions.openRight(request.path) },
      { label: translate("copyPath"), action: () => actions.copyPath(request.path) },
    ];
  }
  return [
    { label: translate("openInBrowser"), action: () => actions.openInBrowser(request.url) },
    { label: translate("copyUrl"), action: () => actions.copyUrl(request.url) },
  ];
}

/** Margin the menu keeps from the window's edges, in CSS pixels. */
export const MENU_MARGIN = 4;

/**
 * The menu's top-left corner so that it lies wholly inside the window with
 * the margin; a menu larger than the window sticks to the top-left margin.
 */
export function clampMenuPosition(
  point: { x: number; y: number },
  menu: { width: number; height: number },
  window: { width: number; height: number },
): { x: number; y: number } {
  return {
    x: Math.max(MENU_MARGIN, Math.min(point.x, window.width - menu.width - MENU_MARGIN)),
    y: Math.max(MENU_MARGIN, Math.min(point.y, window.height - menu.height - MENU_MARGIN)),
  };
}
