/**
 * The folder tree's own rules, apart from the component: which rows show,
 * the breadth-first expand-all and the refresh with their listing budget, the
 * labels of filter matches, and where a dragged row lands.
 */

import type { DirListing, Root, SearchMatch } from "../../host";
import { rootLabels } from "../../document/paths";

/** Listings one expand-all or one refresh may ask for. */
export const LISTING_BUDGET = 150;
/** The filter searches this long after the last keystroke. */
export const FILTER_DEBOUNCE_MS = 200;
/** Window focus refreshes the tree at most this often. */
export const FOCUS_REFRESH_MS = 3000;
/** Vertical pointer travel before a pressed row starts to move. */
export const DRAG_THRESHOLD_PX = 5;
export const ROW_HEIGHT = 26;

/** Left padding of a row at `depth`. */
export const indentOf = (depth: number): number => 8 + 14 * depth;

export type Listings = ReadonlyMap<string, DirListing>;
/** Expanded folders in the order they were expanded (a Set keeps insertion order). */
export type Expanded = ReadonlySet<string>;

export type TreeRow =
  | { kind: "root"; key: string; root: Root; label: string; expanded: boolean; index: number }
  | { kind: "dir"; key: string; path: string; name: string; depth: number; expanded: boolean }
  | { kind: "file"; key: string; path: string; name: string; depth: number }
  | { kind: "note"; key: string; note: "dirTruncated" | "dirEmpty"; depth: number };

/** The visible rows of the tree, top to bottom. */
export function treeRows(roots: readonly Root[], listings: Listings, expanded: Expanded): TreeRow[] {
  const labels = rootLabels(roots);
  const rows: TreeRow[] = [];
  const addListing = (folder: string, depth: number) => {
    const listing = listings.get(folder);
    if (listing === undefined) return;
    for (const dir of listing.dirs) {
      const open = expanded.has(dir.path);
      rows.push({ kind: "dir", key: `d:${dir.path}`, path: dir.path, name: dir.name, depth, expanded: open });
      if (open) addListing(dir.path, depth + 1);
    }
    for (const file of listing.files) {
      rows.push({ kind: "file", key: `f:${file.path}`, path: file.path, name: file.name, depth });
    }
    if (listing.truncated) rows.push({ kind: "note", key: `t:${folder}`, note: "dirTruncated", depth });
    if (listing.dirs.length === 0 && listing.files.length === 0) {
      rows.push({ kind: "note", key: `e:${folder}`, note: "dirEmpty", depth });
    }
  };
  roots.forEach((root, index) => {
    const open = expanded.has(root.path);
    rows.push({ kind: "root", key: `r:${root.path}`, root, label: labels.get(root.path) ?? root.name, expanded: open, index });
    if (open) addListing(root.path, 1);
  });
  return rows;
}

/** How a filter match is labelled: its relative path, under its root's label once there are several roots. */
export function matchLabel(match: SearchMatch, roots: readonly Root[], labels = rootLabels(roots)): string {
  if (roots.length < 2) return match.rel;
  const label = labels.get(match.root) ?? match.root.slice(match.root.lastIndexOf("/") + 1);
  return `${label}/${match.rel}`;
}

export type ListDir = (path: string) => Promise<DirListing>;

export interface WalkResult {
  listings: Map<string, DirListing>;
  expanded: Set<string>;
  /** The budget ran out before the walk reached every folder. */
  truncated: boolean;
}

/**
 * Expand-all: breadth first from the roots, so the budget covers the shallow
 * levels of every root before going deeper. Failed listings are skipped.
 */
export async function expandAllWalk(
  rootPaths: readonly string[],
  listings: Listings,
  expanded: Expanded,
  listDir: ListDir,
  budget = LISTING_BUDGET,
): Promise<WalkResult> {
  const result: WalkResult = { listings: new Map(listings), expanded: new Set(expanded), truncated: false };
  const queue = [...rootPaths];
  let count = 0;
  while (queue.length > 0) {
    if (count >= budget) {
      result.truncated = true;
      break;
    }
    const path = queue.shift()!;
    count += 1;
    let listing: DirListing;
    try {
      listing = await listDir(path);
    } catch {
      continue;
    }
    result.listings.set(path, listing);
    result.expanded.delete(path);
    result.expanded.add(path);
    for (const dir of listing.dirs) queue.push(dir.path);
  }
  return result;
}

/**
 * Refresh: lists again, in the order they were expanded, at most `budget`
 * expanded folders. A folder that can no longer be listed collapses and its
 * listing goes.
 */
export async function refreshWalk(
  listings: Listings,
  expanded: Expanded,
  listDir: ListDir,
  budget = LISTING_BUDGET,
): Promise<WalkResult> {
  const result: WalkResult = { listings: new Map(listings), expanded: new Set(expanded), truncated: false };
  for (const path of [...expanded].slice(0, budget)) {
    try {
      result.listings.set(path, await listDir(path));
    } catch {
      result.expanded.delete(path);
      result.listings.delete(path);
    }
  }
  return result;
}

/** The drop index: how many rows' vertical middles lie above the pointer. */
export function dropIndexAt(middles: readonly number[], y: number): number {
  return middles.filter((middle) => middle < y).length;
}

/** Where a row dragged from `from` goes for a drop index, allowing for its own slot. */
export function dragTarget(from: number, dropIndex: number): number {
  return dropIndex > from ? dropIndex - 1 : dropIndex;
}
