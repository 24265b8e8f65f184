/**
 * The session record: the workspace as the user left it (roots, open files,
 * the files of both panes, reading positions, layout), written as compact JSON
 * for `save_session` and read back at the next start.
 *
 * Pure module: no React, no host calls. The restore that drives the host with
 * what is read here lives in `restore.ts`.
 */

import { type ScrollPos, sanitizeScrollPos, scrollPosFromRatio } from "../../document/scroll-model";

export interface CollapsedSections {
  openFiles: boolean;
  tree: boolean;
}

/** The record as it is written; keys are listed in the order they are stored. */
export interface Session {
  version: 1;
  roots: string[];
  openFiles: string[];
  previewFile: string | null;
  currentFile: string | null;
  rightFile: string | null;
  scrollRatios: Record<string, number>;
  rightScrollRatios: Record<string, number>;
  scrollAnchors: Record<string, ScrollPos>;
  rightScrollAnchors: Record<string, ScrollPos>;
  rendererId: "gfm";
  sidebarVisible: boolean;
  collapsedSections: CollapsedSections;
  paneRatio: number;
  sidebarWidth: number;
}

/** What the record is built from: the workspace at the moment of saving. */
export interface WorkspaceSnapshot {
  roots: readonly { path: string }[];
  /** The open-files list in list order; at most one entry is the preview. */
  openFiles: readonly { path: string; preview: boolean }[];
  currentFile: string | null;
  rightFile: string | null;
  /** Stored reading positions per pane, by path; positions of files no longer listed are left out. */
  mainPositions: ReadonlyMap<string, ScrollPos>;
  rightPositions: ReadonlyMap<string, ScrollPos>;
  sidebarVisible: boolean;
  collapsedSections: CollapsedSections;
  paneRatio: number;
  sidebarWidth: number;
}

/** The identifier of the only renderer; written for readers of the file, never read back. */
export const RENDERER_ID = "gfm";

/** The pane ratio's bounds while both panes are open. */
export const MIN_PANE_RATIO = 0.2;
export const MAX_PANE_RATIO = 0.8;

/** A position with every field, keys in the record's order, whatever object it came from. */
function scrollPosRecord(pos: ScrollPos): ScrollPos {
  return {
    ratio: pos.ratio,
    line: pos.line,
    endLine: pos.endLine,
    offset: pos.offset,
    blockH: pos.blockH,
    atTop: pos.atTop,
    atTail: pos.atTail,
  };
}

/** Builds the record from the workspace; only listed files' positions go in. */
export function buildSession(snapshot: WorkspaceSnapshot): Session {
  const listed = snapshot.openFiles.map((entry) => entry.path);
  const preview = snapshot.openFiles.find((entry) => entry.preview);

  const scrollRatios: Record<string, number> = {};
  const rightScrollRatios: Record<string, number> = {};
  const scrollAnchors: Record<string, ScrollPos> = {};
  const rightScrollAnchors: Record<string, ScrollPos> = {};
  for (const path of listed) {
    const main = snapshot.mainPositions.get(path);
    scrollRatios[path] = main?.ratio ?? 0;
    const right = snapshot.rightPositions.get(path);
    if (right !== undefined) rightScrollRatios[path] = right.ratio;
  }
  for (const path of listed) {
    const main = snapshot.mainPositions.get(path);
    if (main !== undefined) scrollAnchors[path] = scrollPosRecord(main);
  }
  for (const path of listed) {
    const right = snapshot.rightPositions.get(path);
    if (right !== undefined) rightScrollAnchors[path] = scrollPosRecord(right);
  }

  return {
    version: 1,
    roots: snapshot.roots.map((root) => root.path),
    openFiles: snapshot.openFiles.filter((entry) => !entry.preview).map((entry) => entry.path),
    previewFile: preview?.path ?? null,
    currentFile: snapshot.currentFile,
    rightFile: snapshot.rightFile,
    scrollRatios,
    rightScrollRatios,
    scrollAnchors,
    rightScrollAnchors,
    rendererId: RENDERER_ID,
    sidebarVisible: snapshot.sidebarVisible,
    collapsedSections: { openFiles: snapshot.collapsedSections.openFiles, tree: snapshot.collapsedSections.tree },
    paneRatio: snapshot.paneRatio,
    sidebarWidth: snapshot.sidebarWidth,
  };
}

/** The text handed to `save_session`: compact, keys in record order. */
export function serializeSession(session: Session): string {
  return JSON.stringify(session);
}

/**
 * A stored session as read back: an object whose `version` is 1 and whose
 * `roots` is a list. Every other field is unchecked until it is used.
 */
export type StoredSession = Record<string, unknown> & { version: 1; roots: unknown[] };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The acceptance test: text that parses as JSON to an object with `version`
 * exactly 1 and a list of `roots`. Anything else, nothing stored included, is
 * no session.
 */
export function parseSession(text: string | null | undefined): StoredSession | null {
  if (typeof text !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(value) || value.version !== 1 || !Array.isArray(value.roots)) return null;
  return value as StoredSession;
}

/** The language an older session carried, for a settings record that has none. Unchecked. */
export function sessionLocale(session: StoredSession | null): unknown {
  return session?.locale;
}

function isNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

export function clampPaneRatio(ratio: number): number {
  return Math.min(MAX_PANE_RATIO, Math.max(MIN_PANE_RATIO, ratio));
}

/** The layout fields a session restores; a field is absent when the stored one is missing or mistyped. */
export interface RestoredLayout {
  sidebarVisible?: boolean;
  collapsedSections?: CollapsedSections;
  paneRatio?: number;
  sidebarWidth?: number;
}

/**
 * The layout to restore. `clampSidebarWidth` applies the sidebar's bounds for
 * the current window, which only the frame knows.
 */
export function restoredLayout(session: StoredSession, clampSidebarWidth: (width: number) => number): RestoredLayout {
  const layout: RestoredLayout = {};
  if (typeof session.sidebarVisible === "boolean") layout.sidebarVisible = session.sidebarVisible;
  const collapsed = session.collapsedSections;
  if (isRecord(collapsed)) {
    layout.collapsedSections = { openFiles: Boolean(collapsed.openFiles), tree: Boolean(collapsed.tree) };
  }
  if (isNumber(session.paneRatio)) layout.paneRatio = clampPaneRatio(session.paneRatio);
  if (isNumber(session.sidebarWidth)) layout.sidebarWidth = clampSidebarWidth(session.sidebarWidth);
  return layout;
}

/**
 * One pane's positions: a position per number of the ratio map, then a valid
 * stored position per entry of the anchor map, which replaces the ratio's.
 */
function positionMap(ratios: unknown, anchors: unknown): Map<string, ScrollPos> {
  const map = new Map<string, ScrollPos>();
  if (isRecord(ratios)) {
    for (const [path, ratio] of Object.entries(ratios)) {
      if (typeof ratio === "number") map.set(path, scrollPosFromRatio(ratio));
    }
  }
  if (isRecord(anchors)) {
    for (const [path, stored] of Object.entries(anchors)) {
      const pos = sanitizeScrollPos(stored);
      if (pos !== null) map.set(path, pos);
    }
  }
  return map;
}

export interface RestoredScrollMaps {
  main: Map<string, ScrollPos>;
  right: Map<string, ScrollPos>;
}

/**
 * Both panes' positions. A session written before the right pane kept its own
 * has neither right map: the right pane then starts where the main one was.
 */
export function restoredScrollMaps(session: StoredSession): RestoredScrollMaps {
  const main = positionMap(session.scrollRatios, session.scrollAnchors);
  const hasRight = Object.hasOwn(session, "rightScrollRatios") || Object.hasOwn(session, "rightScrollAnchors");
  const right = hasRight
    ? positionMap(session.rightScrollRatios, session.rightScrollAnchors)
    : positionMap(session.scrollRatios, session.scrollAnchors);
  return { main, right };
}

/** The stored text fields of the record, each a text or null. */
export function textField(session: StoredSession, name: "previewFile" | "currentFile" | "rightFile"): string | null {
  const value = session[name];
  return typeof value === "string" ? value : null;
}

/** The entries of a stored list that are texts, in order; anything else is skipped. */
export function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}
