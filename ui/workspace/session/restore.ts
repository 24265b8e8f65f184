/**
 * The start-up restore: settings first, then the session's layout, roots,
 * reading positions, open files and, last, the files of the two panes. Each
 * step waits for its host answer before the next one starts, so the roots are
 * known before files are checked against them and the position maps are full
 * before a pane shows its document.
 *
 * No React here: the frame hands in the host calls and the setters of its
 * state, and shows the failures this reports.
 */

import type { FileContent, Root } from "../../host";
import type { ScrollPos } from "../../document/scroll-model";
import { isInsideAnyRoot } from "../open-paths";
import { type StartupSettings, startupSettings } from "../settings/settings-record";
import {
  type RestoredLayout,
  type StoredSession,
  parseSession,
  restoredLayout,
  restoredScrollMaps,
  textField,
  textList,
} from "./session-record";

export interface RestoreHost {
  loadSettings(): Promise<string | null>;
  loadSession(): Promise<string | null>;
  addRoot(path: string): Promise<Root>;
  /** Whether the file exists. */
  statFile(path: string): Promise<boolean>;
  readFile(path: string): Promise<FileContent>;
}

/** A rebuilt entry of the open-files list. */
export interface RestoredEntry {
  path: string;
  missing: boolean;
  preview: boolean;
}

/** Where the restore puts what it rebuilt; the frame's state setters. */
export interface RestoreTarget {
  /** The effective settings and language, and whether to write them back at once. */
  applySettings(startup: StartupSettings): void;
  applyLayout(layout: RestoredLayout): void;
  /** A saved root could not be added again; the others go on. */
  rootFailed(error: unknown): void;
  setRoots(roots: Root[]): void;
  setScrollMaps(main: Map<string, ScrollPos>, right: Map<string, ScrollPos>): void;
  setOpenFiles(entries: RestoredEntry[]): void;
  /**
   * Shows the panes' files, both in one step so each lays out at its final
   * width, and records each in its pane's history.
   */
  showFiles(files: { main: FileContent | null; right: FileContent | null }): void;
  /** A failure that ends the restore (loading the records, reading a pane's file). */
  failed(error: unknown): void;
  /** Sidebar bounds for the current window. */
  clampSidebarWidth(width: number): number;
}

/**
 * Runs the whole restore. Never rejects: every failure goes to the target,
 * and whatever was restored before it stays.
 */
export async function restoreWorkspace(host: RestoreHost, target: RestoreTarget): Promise<void> {
  let settingsText: string | null;
  let session: StoredSession | null;
  try {
    settingsText = await host.loadSettings();
  } catch (error) {
    target.failed(error);
    return;
  }
  let sessionError: unknown = null;
  try {
    session = parseSession(await host.loadSession());
  } catch (error) {
    // Settings that did load still apply; only the workspace is left empty.
    session = null;
    sessionError = error;
  }

  const startup = startupSettings(settingsText, session);
  target.applySettings(startup);
  if (sessionError !== null) {
    target.failed(sessionError);
    return;
  }
  if (session === null || !startup.settings.saveSession) return;

  try {
    await restoreSession(session, host, target);
  } catch (error) {
    target.failed(error);
  }
}

async function restoreSession(session: StoredSession, host: RestoreHost, target: RestoreTarget): Promise<void> {
  target.applyLayout(restoredLayout(session, (width) => target.clampSidebarWidth(width)));

  const savedRoots = textList(session.roots);
  if (savedRoots.length === 0) return;

  const roots: Root[] = [];
  for (const path of savedRoots) {
    try {
      const root = await host.addRoot(path);
      if (!roots.some((known) => known.path === root.path)) roots.push(root);
    } catch (error) {
      target.rootFailed(error);
    }
  }
  target.setRoots(roots);

  const maps = restoredScrollMaps(session);
  target.setScrollMaps(maps.main, maps.right);

  const exists = (path: string) => host.statFile(path).catch(() => false);
  const entries: RestoredEntry[] = [];
  for (const path of textList(session.openFiles)) {
    if (!isInsideAnyRoot(path, roots) || entries.some((entry) => entry.path === path)) continue;
    entries.push({ path, missing: !(await exists(path)), preview: false });
  }
  const previewFile = textField(session, "previewFile");
  const currentFile = textField(session, "currentFile");
  if (
    previewFile !== null &&
    previewFile === currentFile &&
    !entries.some((entry) => entry.path === previewFile) &&
    isInsideAnyRoot(previewFile, roots)
  ) {
    entries.push({ path: previewFile, missing: !(await exists(previewFile)), preview: true });
  }
  target.setOpenFiles(entries);

  // The main pane's file is read first, then the right one's; a failure ends
  // the restore and what was read before it is still shown. Both are shown
  // together: a right pane appearing later would narrow the main pane after
  // it had been put at its reading place.
  const readable = (path: string | null) => {
    const entry = entries.find((candidate) => candidate.path === path);
    return entry !== undefined && !entry.missing ? entry.path : null;
  };
  const mainPath = readable(currentFile);
  const rightPath = readable(textField(session, "rightFile"));
  const main = mainPath === null ? null : await host.readFile(mainPath);
  let right: FileContent | null = null;
  try {
    right = rightPath === null ? null : await host.readFile(rightPath);
  } finally {
    if (main !== null || right !== null) target.showFiles({ main, right });
  }
}
