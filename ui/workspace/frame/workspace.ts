/**
 * The workspace as one observable record: roots, the open-files list, the two
 * panes with their histories, the layout, and the notice. Its operations are
 * the user's actions on files and roots; they read the state current when
 * they run and again when each host answer arrives, because answers come back
 * in any order. React components subscribe to it; nothing here knows React.
 */

import type { FileContent, Root } from "../../host";
import type { ScrollPos } from "../../document/scroll-model";
import { defaultScrollPos } from "../../document/scroll-model";
import { type Language, errorMessage, setCurrentLanguage, translate } from "../i18n";
import { planOpenPaths } from "../open-paths";
import { type History, emptyHistory, pushHistory, stepHistory } from "../panes/history";
import { DEFAULT_PANE_RATIO, DEFAULT_SIDEBAR_WIDTH } from "../panes/layout";
import {
  type OpenFileEntry,
  type OpenMode,
  afterOpenInMain,
  afterOpenInRight,
  compareNames,
  isInside,
  moveItem,
  nextAfterRemoval,
  removeEntry,
  reorderOpen,
  sortOpen,
  withMissing,
  withoutFolder,
  withoutPreviews,
} from "../panes/open-files";

export type PaneId = "main" | "right";
export type NoticeKind = "info" | "error";

export interface Notice {
  kind: NoticeKind;
  message: string;
  /** Distinguishes equal messages, so a repeat restarts the strip's time. */
  id: number;
}

export interface PerPane<T> {
  main: T;
  right: T;
}

export interface SectionFlags {
  openFiles: boolean;
  tree: boolean;
}

/** Preferences the workspace acts on; the settings record fills them. */
export interface ViewSettings {
  /** Folders without Markdown anywhere below are left out of listings. */
  hideEmptyDirs: boolean;
  /** The document body fills the pane instead of its capped line length. */
  fullWidthBody: boolean;
}

export interface WorkspaceState {
  roots: readonly Root[];
  openFiles: readonly OpenFileEntry[];
  main: FileContent | null;
  /** The right pane exists only while this is set. */
  right: FileContent | null;
  focused: PaneId;
  /** Time text of the last automatic reload per pane; cleared when the pane opens a file. */
  reloadedAt: PerPane<string | null>;
  history: PerPane<History>;
  outlineOpen: PerPane<boolean>;
  outlineAvailable: PerPane<boolean>;
  paneRatio: number;
  sidebarWidth: number;
  sidebarVisible: boolean;
  collapsed: SectionFlags;
  settings: ViewSettings;
  /** The page's language; the catalogue lookup follows `setCurrentLanguage`, this redraws. */
  language: Language;
  notice: Notice | null;
  /** The start-up restore has ended; from then on an empty watch list is sent too. */
  started: boolean;
  /**
   * The start-up has settled what the panes show: the restore has ended and
   * the files named at launch were opened or failed. Until then the panes
   * are held back, so nothing shows that is about to be replaced.
   */
  launched: boolean;
  /** Per pane, the file whose text is being read for it (the latest opening), or null. */
  reading: PerPane<string | null>;
}

export const initialWorkspaceState: WorkspaceState = {
  roots: [],
  openFiles: [],
  main: null,
  right: null,
  focused: "main",
  reloadedAt: { main: null, right: null },
  history: { main: emptyHistory, right: emptyHistory },
  outlineOpen: { main: false, right: false },
  outlineAvailable: { main: false, right: false },
  paneRatio: DEFAULT_PANE_RATIO,
  sidebarWidth: DEFAULT_SIDEBAR_WIDTH,
  sidebarVisible: true,
  collapsed: { openFiles: false, tree: false },
  settings: { hideEmptyDirs: true, fullWidthBody: false },
  language: "en",
  notice: null,
  started: false,
  launched: false,
  reading: { main: null, right: null },
};

/** The host commands the workspace uses, as plain functions (tests give their own). */
export interface WorkspaceHost {
  readFile(path: string): Promise<FileContent>;
  statFile(path: string): Promise<boolean>;
  classifyPaths(paths: string[]): Promise<import("../../host").PathClass[]>;
  addRoot(path: string): Promise<Root>;
  removeRoot(path: string): Promise<unknown>;
  watchFiles(paths: string[]): Promise<unknown>;
  chooseFolder(): Promise<string | null>;
  hideMainWindow(): Promise<unknown>;
  /** The time text of an automatic reload. */
  now(): string;
  /**
   * Resolves once a rendering of `path` that began after `since` (a
   * `performance.now()` time) has painted its first screen, or once waiting
   * longer would be pointless. Without it, nothing waits.
   */
  firstScreen?(path: string, since: number): Promise<void>;
}

type Listener = () => void;

export class Workspace {
  private state: WorkspaceState;
  private readonly listeners = new Set<Listener>();
  /** Reading positions per pane and file; changed on every scroll, so kept outside the state. */
  readonly scroll: PerPane<Map<string, ScrollPos>> = { main: new Map(), right: new Map() };
  /** Set while a history step opens its file, for both panes. */
  private navigating = false;
  private watchedKey: string | null = null;
  private noticeCount = 0;
  /** Numbers each pane's openings, so only the latest one clears the pane's reading mark. */
  private readonly readSerial: PerPane<number> = { main: 0, right: 0 };

  constructor(
    private readonly host: WorkspaceHost,
    initial: Partial<WorkspaceState> = {},
  ) {
    this.state = { ...initialWorkspaceState, ...initial };
  }

  getState = (): WorkspaceState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /**
   * Replaces part of the state and tells every subscriber. A patch that
   * changes no field is dropped: a new state would redraw the whole frame
   * for nothing, and some come from inside a document's render pass, where
   * that redraw happens before the document can be painted.
   */
  update(patch: Partial<WorkspaceState> | ((state: WorkspaceState) => Partial<WorkspaceState>)): void {
    const changes = typeof patch === "function" ? patch(this.state) : patch;
    const fields = Object.keys(changes) as (keyof WorkspaceState)[];
    if (fields.every((field) => Object.is(changes[field], this.state[field]))) return;
    this.state = { ...this.state, ...changes };
    this.sendWatchSet();
    for (const listener of [...this.listeners]) listener();
  }

  /** Switches every text of the page to `language`. */
  setLanguage(language: Language): void {
    setCurrentLanguage(language);
    this.update({ language });
  }

  notify(kind: NoticeKind, message: string): void {
    this.update({ notice: { kind, message, id: ++this.noticeCount } });
  }

  private fail(error: unknown): void {
    this.notify("error", errorMessage(error));
  }

  /** The host watches exactly the listed files, sent only when their sequence changes. */
  private sendWatchSet(): void {
    const paths = this.state.openFiles.map((entry) => entry.path);
    const key = paths.join("\0");
    if (key === this.watchedKey) return;
    if (!this.state.started && paths.length === 0) return;
    this.watchedKey = key;
    // A failure is shown once; the next change of the list sends the whole set again.
    this.host.watchFiles(paths).catch((error: unknown) => this.fail(error));
  }

  /** Marks the start-up restore as finished; an empty list is watched from now on. */
  markStarted(): void {
    this.update({ started: true });
  }

  /** The files named at launch have been dealt with: the panes show what they hold. */
  markLaunched(): void {
    if (!this.state.launched) this.update({ launched: true });
  }

  scrollPosFor(pane: PaneId, path: string): ScrollPos {
    return this.scroll[pane].get(path) ?? defaultScrollPos;
  }

  private readonly scrollListeners = new Set<(pane: PaneId, path: string) => void>();

  /** A pane reported where the reader is in a file. */
  reportScroll(pane: PaneId, path: string, pos: ScrollPos): void {
    this.scroll[pane].set(path, pos);
    for (const listener of [...this.scrollListeners]) listener(pane, path);
  }

  /** Hears every reported reading position (the session saves after them). */
  onScroll(listener: (pane: PaneId, path: string) => void): () => void {
    this.scrollListeners.add(listener);
    return () => this.scrollListeners.delete(listener);
  }

  // ─── Opening files ─────────────────────────────────────────────────────────

  /** After a failed read: a file that is gone gets its entry marked missing. */
  private async markIfMissing(path: string): Promise<void> {
    let exists = false;
    try {
      exists = await this.host.statFile(path);
    } catch {
      exists = false;
    }
    if (!exists) this.update((s) => ({ openFiles: withMissing(s.openFiles, path, true) }));
  }

  /** Reads a file to show; a failure becomes a notice and, when the file is gone, a missing mark. */
  private async readOrReport(path: string): Promise<FileContent | null> {
    try {
      return await this.host.readFile(path);
    } catch (error) {
      this.fail(error);
      await this.markIfMissing(path);
      return null;
    }
  }

  /** Marks `pane` as waiting for the text of `path`; answers the opening's number. */
  private beginRead(pane: PaneId, path: string): number {
    const serial = ++this.readSerial[pane];
    this.update((s) => ({ reading: { ...s.reading, [pane]: path } }));
    return serial;
  }

  /** The patch that ends a pane's wait, when `serial` is still its latest opening. */
  private readEnded(pane: PaneId, serial: number, s: WorkspaceState): Partial<WorkspaceState> {
    return this.readSerial[pane] === serial && s.reading[pane] !== null ? { reading: { ...s.reading, [pane]: null } } : {};
  }

  /** Shows a file in the main pane; answers whether it could be read. */
  async openInMain(path: string, mode: OpenMode): Promise<boolean> {
    const serial = this.beginRead("main", path);
    const file = await this.readOrReport(path);
    if (!file) {
      this.update((s) => this.readEnded("main", serial, s));
      return false;
    }
    performance.mark("sorvel:text-arrived", { detail: file.path });
    // The text replaces the wait in one step: no frame shows neither.
    this.update((s) => ({
      ...this.readEnded("main", serial, s),
      main: file,
      reloadedAt: { ...s.reloadedAt, main: null },
      history:
        file.path !== s.main?.path && !this.navigating
          ? { ...s.history, main: pushHistory(s.history.main, file.path) }
          : s.history,
      openFiles: afterOpenInMain(s.openFiles, file.path, mode),
    }));
    return true;
  }

  /** Shows a file in the right pane (opening it); the focus stays where it is. */
  async openInRight(path: string): Promise<boolean> {
    const serial = this.beginRead("right", path);
    const file = await this.readOrReport(path);
    if (!file) {
      this.update((s) => this.readEnded("right", serial, s));
      return false;
    }
    this.update((s) => ({
      ...this.readEnded("right", serial, s),
      right: file,
      reloadedAt: { ...s.reloadedAt, right: null },
      history:
        file.path !== s.right?.path && !this.navigating
          ? { ...s.history, right: pushHistory(s.history.right, file.path) }
          : s.history,
      openFiles: afterOpenInRight(s.openFiles, file.path),
    }));
    return true;
  }

  async navigateHistory(pane: PaneId, delta: number): Promise<void> {
    const s = this.state;
    if (pane === "right" && s.right === null) return;
    const step = stepHistory(s.history[pane], delta);
    if (step === null) return;
    this.update((now) => ({ history: { ...now.history, [pane]: step.history } }));
    this.navigating = true;
    try {
      if (pane === "right") await this.openInRight(step.path);
      else {
        const listed = this.state.openFiles.some((entry) => entry.path === step.path);
        await this.openInMain(step.path, listed ? "show" : "preview");
      }
    } finally {
      this.navigating = false;
    }
  }

  closeRightPane(): void {
    this.update((s) => ({
      right: null,
      focused: "main",
      reloadedAt: { ...s.reloadedAt, right: null },
      history: { ...s.history, right: emptyHistory },
      outlineOpen: { ...s.outlineOpen, right: false },
      outlineAvailable: { ...s.outlineAvailable, right: false },
    }));
  }

  private emptyMainPane(): Partial<WorkspaceState> {
    return {
      main: null,
      reloadedAt: { ...this.state.reloadedAt, main: null },
      outlineOpen: { ...this.state.outlineOpen, main: false },
      outlineAvailable: { ...this.state.outlineAvailable, main: false },
    };
  }

  async removeFromList(path: string): Promise<void> {
    const { list, index } = removeEntry(this.state.openFiles, path);
    if (index < 0) return;
    this.update({ openFiles: list });
    if (this.state.right?.path === path) this.closeRightPane();
    if (this.state.main?.path === path) {
      const next = nextAfterRemoval(list, index);
      if (next === null) this.update(this.emptyMainPane());
      else await this.openInMain(next, "show");
    }
  }

  reorderOpen(from: number, to: number): void {
    this.update((s) => ({ openFiles: reorderOpen(s.openFiles, from, to) }));
  }

  sortOpen(): void {
    this.update((s) => ({ openFiles: sortOpen(s.openFiles) }));
  }

  async toggleRightPane(): Promise<void> {
    const s = this.state;
    if (s.right !== null) this.closeRightPane();
    else if (s.main !== null) await this.openInRight(s.main.path);
  }

  toggleOutline(): void {
    const pane = this.focusedPane();
    if (!this.state.outlineAvailable[pane]) return;
    this.update((s) => ({ outlineOpen: { ...s.outlineOpen, [pane]: !s.outlineOpen[pane] } }));
  }

  /** The pane that takes commands: the right one only while it is open and focused. */
  focusedPane(): PaneId {
    return this.state.focused === "right" && this.state.right !== null ? "right" : "main";
  }

  focusPane(pane: PaneId): void {
    if (this.state.focused !== pane) this.update({ focused: pane });
  }

  async closeFocusedFile(): Promise<void> {
    const s = this.state;
    if (s.focused === "right") {
      if (s.right !== null) this.closeRightPane();
      return;
    }
    if (s.main === null) {
      await this.host.hideMainWindow().catch((error: unknown) => this.fail(error));
      return;
    }
    if (s.right !== null) {
      // The right file moves into the main pane at the place it was read on the right.
      const path = s.right.path;
      this.scroll.main.set(path, this.scrollPosFor("right", path));
      this.closeRightPane();
      await this.openInMain(path, "show");
      return;
    }
    this.update((now) => ({ ...this.emptyMainPane(), openFiles: withoutPreviews(now.openFiles) }));
  }

  // ─── Roots ─────────────────────────────────────────────────────────────────

  private withRoot(roots: readonly Root[], root: Root): readonly Root[] {
    return roots.some((r) => r.path === root.path) ? roots : [...roots, root];
  }

  /** Asks for a folder with the desktop's folder chooser and adds it. */
  async addRootFromChooser(): Promise<void> {
    try {
      const chosen = await this.host.chooseFolder();
      if (chosen === null) return;
      const root = await this.host.addRoot(chosen);
      this.update((s) => ({ roots: this.withRoot(s.roots, root) }));
    } catch (error) {
      this.fail(error);
    }
  }

  async removeRoot(path: string): Promise<void> {
    try {
      await this.host.removeRoot(path);
    } catch (error) {
      // The page forgets the root all the same.
      this.fail(error);
    }
    const s = this.state;
    const patch: Partial<WorkspaceState> = {
      roots: s.roots.filter((root) => root.path !== path),
      openFiles: withoutFolder(s.openFiles, path),
    };
    if (s.main !== null && isInside(s.main.path, path)) Object.assign(patch, this.emptyMainPane());
    this.update(patch);
    if (s.right !== null && isInside(s.right.path, path)) this.closeRightPane();
  }

  reorderRoots(from: number, to: number): void {
    this.update((s) => ({ roots: moveItem(s.roots, from, to) }));
  }

  sortRoots(): void {
    this.update((s) => ({ roots: [...s.roots].sort((a, b) => compareNames(a.name, b.name)) }));
  }

  // ─── Paths from outside: drops and the command line ────────────────────────

  /**
   * Opens dropped or handed-over paths. The note that a file's folder was
   * added is shown with the file, not before it: once its first screen is
   * painted. A notice that came up while the files opened (a failed read)
   * is newer and stays; the note is then dropped, as it would have been
   * replaced.
   */
  async openPaths(paths: readonly string[], target: PaneId = "main"): Promise<void> {
    if (paths.length === 0) return;
    const since = performance.now();
    try {
      const plan = await planOpenPaths([...paths], this.state.roots, {
        classify: (list) => this.host.classifyPaths(list),
        addRoot: (path) => this.host.addRoot(path),
      });
      this.update((s) => ({ roots: plan.roots.reduce((roots, root) => this.withRoot(roots, root), s.roots) }));
      const noticesBefore = this.noticeCount;
      const files = plan.files;
      for (const file of files) {
        if (target === "right") await this.openInRight(file);
        else await this.openInMain(file, "pin");
      }
      if (files.length >= 2) {
        if (target === "right") await this.openInRight(files[0]!);
        else await this.openInMain(files[0]!, "show");
      }
      const notes =
        this.noticeCount === noticesBefore
          ? plan.autoAdded.map((root) => translate("autoAddedRoot", { path: root.path }))
          : [];
      const waitFor = notes.length > 0 && files.length > 0 ? (this.state[target]?.path ?? null) : null;
      if (plan.skipped > 0) notes.push(translate("dropSkipped", { count: plan.skipped }));
      this.noticesAfterFirstScreen(notes, waitFor, since);
    } catch (error) {
      this.fail(error);
    }
  }

  /**
   * Shows info notices in order (the last one stays) once `path`, when
   * given, has painted its first screen; skipped when a newer notice came
   * up meanwhile.
   */
  private noticesAfterFirstScreen(messages: readonly string[], path: string | null, since: number): void {
    if (messages.length === 0) return;
    const count = this.noticeCount;
    const show = () => {
      if (this.noticeCount !== count) return;
      for (const message of messages) this.notify("info", message);
    };
    if (path === null || !this.host.firstScreen) show();
    else void this.host.firstScreen(path, since).then(show, show);
  }

  // ─── Files changed on disk ─────────────────────────────────────────────────

  /** A watched file changed: shown files are read again, listed ones re-checked. */
  async fileChanged(path: string): Promise<void> {
    const s = this.state;
    if (s.main?.path === path || s.right?.path === path) {
      let file: FileContent;
      try {
        file = await this.host.readFile(path);
      } catch (error) {
        await this.markIfMissing(path);
        this.notify("error", translate("reloadFailed", { error: errorMessage(error) }));
        return;
      }
      const time = this.host.now();
      this.update((now) => {
        const patch: Partial<WorkspaceState> = { openFiles: withMissing(now.openFiles, path, false) };
        const reloadedAt = { ...now.reloadedAt };
        if (now.main?.path === path) {
          patch.main = { ...file, path };
          reloadedAt.main = time;
        }
        if (now.right?.path === path) {
          patch.right = { ...file, path };
          reloadedAt.right = time;
        }
        patch.reloadedAt = reloadedAt;
        return patch;
      });
      return;
    }
    if (!s.openFiles.some((entry) => entry.path === path)) return;
    let exists = false;
    try {
      exists = await this.host.statFile(path);
    } catch {
      exists = false;
    }
    this.update((now) => ({ openFiles: withMissing(now.openFiles, path, !exists) }));
  }
}
