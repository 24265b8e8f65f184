/**
 * The open-files list: the files the user keeps open plus at most one preview
 * file, which the next single click replaces. Every function returns a new
 * list and leaves its input alone, so the owner can compare old and new.
 */

export interface OpenFileEntry {
  path: string;
  /** The file was found deleted or renamed; the row stays, struck through. */
  missing: boolean;
  /** The file a single click showed; false for kept-open files. */
  preview: boolean;
}

/** How the main pane was asked to show a file. */
export type OpenMode = "preview" | "pin" | "show";

/** True when `path` is `folder` itself or lies below it. */
export function isInside(path: string, folder: string): boolean {
  return path === folder || path.startsWith(folder.endsWith("/") ? folder : `${folder}/`);
}

/**
 * The list after the main pane showed `path`: any other preview goes, an
 * existing entry is found again (and kept open in "pin" mode, in place), a new
 * file joins at the end unless the mode only shows what is already listed.
 */
export function afterOpenInMain(list: readonly OpenFileEntry[], path: string, mode: OpenMode): OpenFileEntry[] {
  const kept = list.filter((entry) => !entry.preview || entry.path === path);
  const index = kept.findIndex((entry) => entry.path === path);
  if (index >= 0) {
    const entry = kept[index]!;
    kept[index] = { path, missing: false, preview: mode === "pin" ? false : entry.preview };
    return kept;
  }
  if (mode === "show") return kept;
  return [...kept, { path, missing: false, preview: mode === "preview" }];
}

/** The list after the right pane showed `path`: a file opened there is kept open. */
export function afterOpenInRight(list: readonly OpenFileEntry[], path: string): OpenFileEntry[] {
  const index = list.findIndex((entry) => entry.path === path);
  if (index < 0) return [...list, { path, missing: false, preview: false }];
  const next = [...list];
  next[index] = { path, missing: false, preview: false };
  return next;
}

/** Sets the missing mark of `path`'s entry; the same list when nothing changes. */
export function withMissing(list: readonly OpenFileEntry[], path: string, missing: boolean): readonly OpenFileEntry[] {
  const index = list.findIndex((entry) => entry.path === path);
  if (index < 0 || list[index]!.missing === missing) return list;
  const next = [...list];
  next[index] = { ...list[index]!, missing };
  return next;
}

/** Takes `path` out; `index` is where it stood (−1 when it was not listed). */
export function removeEntry(list: readonly OpenFileEntry[], path: string): { list: OpenFileEntry[]; index: number } {
  const index = list.findIndex((entry) => entry.path === path);
  if (index < 0) return { list: [...list], index };
  return { list: [...list.slice(0, index), ...list.slice(index + 1)], index };
}

/**
 * The file to show after the shown one left the list from `index`: the entry
 * that moved up into its place, else the new last entry, else none.
 */
export function nextAfterRemoval(list: readonly OpenFileEntry[], index: number): string | null {
  if (list.length === 0) return null;
  return (list[index] ?? list[list.length - 1]!).path;
}

/** Kept-open entries first, in their order, then the preview entries. */
function keptThenPreview(kept: OpenFileEntry[], list: readonly OpenFileEntry[]): OpenFileEntry[] {
  return [...kept, ...list.filter((entry) => entry.preview)];
}

/** Moves one item of a list to `to`, clamped to the list; unchanged when `from` is outside it. */
export function moveItem<T>(items: readonly T[], from: number, to: number): T[] {
  if (!Number.isInteger(from) || from < 0 || from >= items.length) return [...items];
  const next = [...items];
  const [item] = next.splice(from, 1);
  const target = Math.min(Math.max(Math.trunc(to), 0), next.length);
  next.splice(target, 0, item!);
  return next;
}

/** Drag-reorder among the kept-open entries (indices count those alone); previews follow. */
export function reorderOpen(list: readonly OpenFileEntry[], from: number, to: number): OpenFileEntry[] {
  return keptThenPreview(moveItem(list.filter((entry) => !entry.preview), from, to), list);
}

/** The last segment of a path: what a sort by name compares. */
export function fileName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/** The platform's locale-aware text order, numbers in names read as numbers. */
export const compareNames = (a: string, b: string): number => a.localeCompare(b, undefined, { numeric: true });

/** Sorts the kept-open entries once by file name; previews follow. */
export function sortOpen(list: readonly OpenFileEntry[]): OpenFileEntry[] {
  const kept = list.filter((entry) => !entry.preview);
  kept.sort((a, b) => compareNames(fileName(a.path), fileName(b.path)));
  return keptThenPreview(kept, list);
}

/** The list without the previews. */
export function withoutPreviews(list: readonly OpenFileEntry[]): OpenFileEntry[] {
  return list.filter((entry) => !entry.preview);
}

/** The list without every file in or below `folder` (a root that went away). */
export function withoutFolder(list: readonly OpenFileEntry[], folder: string): OpenFileEntry[] {
  return list.filter((entry) => !isInside(entry.path, folder));
}

/** Kept-open entries in list order, then the preview: the order the sidebar shows. */
export function displayOrder(list: readonly OpenFileEntry[]): OpenFileEntry[] {
  return keptThenPreview(list.filter((entry) => !entry.preview), list);
}
