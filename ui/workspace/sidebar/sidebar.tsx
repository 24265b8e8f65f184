import {
  ArrowUpDown,
  ChevronDown,
  ChevronRight,
  ChevronsDownUp,
  ChevronsUpDown,
  FileText,
  FolderClosed,
  FolderOpen,
  FolderRoot,
  Plus,
  RefreshCw,
  Settings,
  TriangleAlert,
  X,
} from "lucide-react";
import {
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";

import { type DirListing, type Root, type SearchMatch, invoke } from "../../host";
import { rootLabels } from "../../document/paths";
import type { Translate } from "../i18n";
import type { OpenFileEntry } from "../panes/open-files";
import {
  DRAG_THRESHOLD_PX,
  FILTER_DEBOUNCE_MS,
  FOCUS_REFRESH_MS,
  ROW_HEIGHT,
  type TreeRow,
  dragTarget,
  dropIndexAt,
  expandAllWalk,
  indentOf,
  matchLabel,
  refreshWalk,
  treeRows,
} from "./tree";

import "./sidebar.css";

export type SectionId = "openFiles" | "tree";
export type FileMenuSource = "tree" | "open" | "root";
export interface Point {
  x: number;
  y: number;
}

export interface SidebarProps {
  width: number;
  roots: readonly Root[];
  /** The open-files list in list order, each with its display label. */
  openFiles: readonly (OpenFileEntry & { name: string })[];
  currentPath: string | null;
  rightPath: string | null;
  collapsed: { openFiles: boolean; tree: boolean };
  hideEmptyDirs: boolean;
  version: string;
  translate: Translate;
  onToggleSection(id: SectionId): void;
  onAddRoot(): void;
  onRemoveRoot(path: string): void;
  onSelectOpen(path: string): void;
  onCloseOpen(path: string): void;
  onPreviewFile(path: string): void;
  onPinFile(path: string): void;
  onOpenRight(path: string): void;
  onFileMenu(path: string, source: FileMenuSource, position: Point): void;
  onReorderOpen(from: number, to: number): void;
  onReorderRoots(from: number, to: number): void;
  onSortOpen(): void;
  onSortRoots(): void;
  onError(message: string): void;
  onNotice(message: string): void;
  onOpenSettings(): void;
}

type DragKind = "open" | "roots";
interface RowDrag {
  kind: DragKind;
  from: number;
  startY: number;
  active: boolean;
}

const textOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const listDirWith = (hideEmpty: boolean) => (path: string) => invoke("list_dir", { path, hideEmpty });

/** The main and right pane marks a row carries. */
function markClasses(path: string, currentPath: string | null, rightPath: string | null): string {
  return `${path === currentPath ? " mark-main" : ""}${path === rightPath ? " mark-right" : ""}`;
}

/** Enter and Space act like a click on a focused row. */
function activateOnKey(action: () => void) {
  return (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      action();
    }
  };
}

/**
 * The left column: the open-files list, the folder tree of the roots with
 * its filter, and the footer. It keeps only view state (listings, expanded
 * folders, filter results, a row drag); every change to the workspace goes
 * to the owner through the callbacks.
 */
export const Sidebar = memo(function Sidebar(props: SidebarProps) {
  const { roots, translate: t } = props;
  const latest = useRef(props);
  latest.current = props;

  const [listings, setListings] = useState<ReadonlyMap<string, DirListing>>(new Map());
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const listingsRef = useRef(listings);
  listingsRef.current = listings;
  const expandedRef = useRef(expanded);
  expandedRef.current = expanded;
  const busyRef = useRef(false);
  const [busy, setBusyState] = useState(false);
  const setBusy = (value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  };

  const [filter, setFilter] = useState("");
  const filterRef = useRef(filter);
  filterRef.current = filter;
  const [results, setResults] = useState<{ matches: SearchMatch[]; truncated: boolean } | null>(null);

  const [drag, setDrag] = useState<{ kind: DragKind; from: number; drop: number } | null>(null);
  const dragRef = useRef<RowDrag | null>(null);
  const justDragged = useRef(false);
  const listRef = useRef<HTMLDivElement>(null);
  const treeRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<TreeRow[]>([]);
  const viewport = useViewport(listRef, treeRef);
  useTreeStaysUnderPointer(listRef, treeRef);

  // ─── Listing ───────────────────────────────────────────────────────────────

  const listAndExpand = useCallback(async (path: string) => {
    try {
      const listing = await invoke("list_dir", { path, hideEmpty: latest.current.hideEmptyDirs });
      setListings((old) => new Map(old).set(path, listing));
      setExpanded((old) => new Set(old).add(path));
    } catch (error) {
      latest.current.onError(textOf(error));
    }
  }, []);

  const toggle = useCallback(
    (path: string) => {
      if (expandedRef.current.has(path)) {
        setExpanded((old) => {
          const next = new Set(old);
          next.delete(path);
          return next;
        });
      } else void listAndExpand(path);
    },
    [listAndExpand],
  );

  // Every root that is new since the last change is listed and opened one level.
  const previousRoots = useRef<string[]>([]);
  useEffect(() => {
    const known = new Set(previousRoots.current);
    for (const root of roots) if (!known.has(root.path)) void listAndExpand(root.path);
    previousRoots.current = roots.map((root) => root.path);
  }, [roots, listAndExpand]);

  const expandAll = async () => {
    if (busyRef.current) return;
    setBusy(true);
    try {
      const result = await expandAllWalk(
        latest.current.roots.map((root) => root.path),
        listingsRef.current,
        expandedRef.current,
        listDirWith(latest.current.hideEmptyDirs),
      );
      setListings(result.listings);
      setExpanded(result.expanded);
      if (result.truncated) latest.current.onNotice(latest.current.translate("expandTruncated"));
    } finally {
      setBusy(false);
    }
  };

  const refresh = useCallback(async () => {
    if (busyRef.current || latest.current.roots.length === 0) return;
    setBusy(true);
    try {
      const query = filterRef.current.trim();
      if (query !== "") {
        const found = await invoke("find_files", { query });
        setResults({ matches: found.matches, truncated: found.truncated });
      }
      const result = await refreshWalk(
        listingsRef.current,
        expandedRef.current,
        listDirWith(latest.current.hideEmptyDirs),
      );
      setListings(result.listings);
      setExpanded(result.expanded);
    } catch (error) {
      latest.current.onError(textOf(error));
    } finally {
      setBusy(false);
    }
  }, []);

  // The setting changes what listings hold; not on the first appearance.
  const firstHide = useRef(true);
  useEffect(() => {
    if (firstHide.current) {
      firstHide.current = false;
      return;
    }
    void refresh();
  }, [props.hideEmptyDirs, refresh]);

  // Coming back to the window (from the terminal, say) picks up new files.
  useEffect(() => {
    let last = -Infinity;
    const onFocus = () => {
      const now = Date.now();
      if (now - last < FOCUS_REFRESH_MS) return;
      last = now;
      void refresh();
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [refresh]);

  // ─── Filter ────────────────────────────────────────────────────────────────

  const query = filter.trim();
  useEffect(() => {
    if (query === "") {
      setResults(null);
      return;
    }
    let cancelled = false;
    const timer = setTimeout(() => {
      invoke("find_files", { query }).then(
        (found) => {
          if (!cancelled) setResults({ matches: found.matches, truncated: found.truncated });
        },
        (error: unknown) => {
          if (!cancelled) latest.current.onError(textOf(error));
        },
      );
    }, FILTER_DEBOUNCE_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [query, roots]);

  // ─── Row dragging ──────────────────────────────────────────────────────────

  const startDrag = (event: MouseEvent, kind: DragKind, from: number) => {
    if (event.button !== 0) return;
    dragRef.current = { kind, from, startY: event.clientY, active: false };
  };

  useEffect(() => {
    const middles = (kind: DragKind) => {
      if (kind === "roots") {
        // Root rows may lie outside the drawn window of a long tree: their
        // places follow from their positions among the rows.
        const top = treeRef.current?.getBoundingClientRect().top ?? 0;
        const places: number[] = [];
        rowsRef.current.forEach((row, index) => {
          if (row.kind === "root") places.push(top + index * ROW_HEIGHT + ROW_HEIGHT / 2);
        });
        return places;
      }
      return Array.from(listRef.current?.querySelectorAll<HTMLElement>(`[data-drag-kind="${kind}"]`) ?? []).map((row) => {
        const box = row.getBoundingClientRect();
        return box.top + box.height / 2;
      });
    };
    const onMove = (event: globalThis.MouseEvent) => {
      const current = dragRef.current;
      if (current === null) return;
      if (!current.active) {
        if (Math.abs(event.clientY - current.startY) < DRAG_THRESHOLD_PX) return;
        current.active = true;
        document.body.classList.add("row-dragging");
      }
      event.preventDefault();
      const drop = dropIndexAt(middles(current.kind), event.clientY);
      setDrag((old) =>
        old && old.kind === current.kind && old.from === current.from && old.drop === drop
          ? old
          : { kind: current.kind, from: current.from, drop },
      );
    };
    const onUp = (event: globalThis.MouseEvent) => {
      const current = dragRef.current;
      if (current === null || event.button !== 0) return;
      dragRef.current = null;
      document.body.classList.remove("row-dragging");
      setDrag(null);
      if (!current.active) return;
      // The click that follows this release belongs to the drag.
      justDragged.current = true;
      setTimeout(() => {
        justDragged.current = false;
      }, 0);
      const target = dragTarget(current.from, dropIndexAt(middles(current.kind), event.clientY));
      if (target === current.from) return;
      if (current.kind === "open") latest.current.onReorderOpen(current.from, target);
      else latest.current.onReorderRoots(current.from, target);
    };
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
    return () => {
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
      document.body.classList.remove("row-dragging");
    };
  }, []);

  const dropClass = (kind: DragKind, index: number, count: number) => {
    if (drag === null || drag.kind !== kind) return "";
    let classes = index === drag.from ? " dragging" : "";
    if (drag.drop === index) classes += " drop-before";
    if (index === count - 1 && drag.drop === count) classes += " drop-after";
    return classes;
  };

  // ─── Rows ──────────────────────────────────────────────────────────────────

  const fileGestures = (path: string, source: FileMenuSource, onClick: () => void) => ({
    onClick: () => {
      if (!justDragged.current) onClick();
    },
    onDoubleClick: () => latest.current.onPinFile(path),
    onMouseDown: (event: MouseEvent) => {
      // No autoscroll or paste from the middle button.
      if (event.button === 1) event.preventDefault();
    },
    onAuxClick: (event: MouseEvent) => {
      if (event.button !== 1) return;
      event.preventDefault();
      latest.current.onOpenRight(path);
    },
    onContextMenu: (event: MouseEvent) => {
      event.preventDefault();
      latest.current.onFileMenu(path, source, { x: event.clientX, y: event.clientY });
    },
    onKeyDown: activateOnKey(onClick),
  });

  const { currentPath, rightPath } = props;
  const labels = useMemo(() => rootLabels(roots), [roots]);
  const rows = useMemo(() => treeRows(roots, listings, expanded), [roots, listings, expanded]);
  rowsRef.current = rows;
  const mainRoot = useMemo(() => rootOf(currentPath, roots), [currentPath, roots]);
  const rightRoot = useMemo(() => rootOf(rightPath, roots), [rightPath, roots]);

  const fileRow = (key: string, path: string, label: string, depth: number) => (
    <div
      key={key}
      className={`row file-row${markClasses(path, currentPath, rightPath)}`}
      style={{ paddingLeft: indentOf(depth) }}
      title={t("treeFileTitle", { path })}
      tabIndex={0}
      role="treeitem"
      data-path={path}
      {...fileGestures(path, "tree", () => latest.current.onPreviewFile(path))}
    >
      <span className="row-caret" />
      <FileText className="row-icon" size={15} aria-hidden />
      <span className="row-label">{label}</span>
    </div>
  );

  const renderRow = (row: TreeRow): ReactNode => {
    switch (row.kind) {
      case "root": {
        const path = row.root.path;
        const marks = `${mainRoot === path ? " mark-main" : ""}${rightRoot === path ? " mark-right" : ""}`;
        return (
          <div
            key={row.key}
            className={`row root-row${marks}${dropClass("roots", row.index, roots.length)}`}
            style={{ paddingLeft: indentOf(0) }}
            title={path}
            tabIndex={0}
            role="treeitem"
            aria-expanded={row.expanded}
            data-path={path}
            data-drag-kind="roots"
            onMouseDown={(event) => startDrag(event, "roots", row.index)}
            onClick={() => {
              if (!justDragged.current) toggle(path);
            }}
            onKeyDown={activateOnKey(() => toggle(path))}
            onContextMenu={(event) => {
              event.preventDefault();
              latest.current.onFileMenu(path, "root", { x: event.clientX, y: event.clientY });
            }}
          >
            <Caret open={row.expanded} />
            <FolderRoot className="row-icon" size={15} aria-hidden />
            <span className="row-label">{row.label}</span>
            <button
              type="button"
              className="row-action"
              title={t("removeRootTitle")}
              aria-label={t("removeRootTitle")}
              onMouseDown={(event) => event.stopPropagation()}
              onClick={(event) => {
                event.stopPropagation();
                latest.current.onRemoveRoot(path);
              }}
            >
              <X size={14} aria-hidden />
            </button>
          </div>
        );
      }
      case "dir":
        return (
          <div
            key={row.key}
            className="row dir-row"
            style={{ paddingLeft: indentOf(row.depth) }}
            title={row.path}
            tabIndex={0}
            role="treeitem"
            aria-expanded={row.expanded}
            data-path={row.path}
            onClick={() => toggle(row.path)}
            onKeyDown={activateOnKey(() => toggle(row.path))}
          >
            <Caret open={row.expanded} />
            {row.expanded ? (
              <FolderOpen className="row-icon" size={15} aria-hidden />
            ) : (
              <FolderClosed className="row-icon" size={15} aria-hidden />
            )}
            <span className="row-label">{row.name}</span>
          </div>
        );
      case "file":
        return fileRow(row.key, row.path, row.name, row.depth);
      case "note":
        return (
          <div key={row.key} className="row note-row" style={{ paddingLeft: indentOf(row.depth) + 18 }}>
            {t(row.note)}
          </div>
        );
    }
  };

  // Kept-open rows in list order, then the preview row (or its empty slot).
  const keptRows = props.openFiles.filter((entry) => !entry.preview);
  const previewRow = props.openFiles.find((entry) => entry.preview) ?? null;

  const openRow = (entry: OpenFileEntry & { name: string }, index: number | null) => {
    const { path } = entry;
    const title = entry.missing
      ? t("missingFileTitle", { path })
      : entry.preview
        ? t("previewFileTitle", { path })
        : path;
    return (
      <div
        key={`o:${path}`}
        className={`row open-row${entry.missing ? " missing" : ""}${entry.preview ? " preview" : ""}${markClasses(
          path,
          currentPath,
          rightPath,
        )}${index === null ? "" : dropClass("open", index, keptRows.length)}`}
        title={title}
        tabIndex={0}
        role="option"
        aria-selected={path === currentPath}
        data-path={path}
        data-drag-kind={index === null ? undefined : "open"}
        {...fileGestures(path, "open", () => latest.current.onSelectOpen(path))}
        onMouseDown={(event) => {
          if (index !== null) startDrag(event, "open", index);
          if (event.button === 1) event.preventDefault();
        }}
      >
        {entry.missing && <TriangleAlert className="row-icon missing-mark" size={14} aria-hidden />}
        <span className="row-label">{entry.name}</span>
        <button
          type="button"
          className="row-action"
          title={t("closeOpenTitle")}
          aria-label={t("closeOpenTitle")}
          onMouseDown={(event) => event.stopPropagation()}
          onClick={(event) => {
            event.stopPropagation();
            latest.current.onCloseOpen(path);
          }}
          onDoubleClick={(event) => event.stopPropagation()}
        >
          <X size={14} aria-hidden />
        </button>
      </div>
    );
  };

  const noRoots = roots.length === 0;
  const showResults = results !== null && query !== "";
  const shownRows: TreeRow[] = useMemo(
    () =>
      showResults
        ? results.matches.map((match) => ({
            kind: "file",
            key: `m:${match.path}`,
            path: match.path,
            name: matchLabel(match, roots, labels),
            depth: 0,
          }))
        : rows,
    [showResults, results, rows, roots, labels],
  );
  const drawn = visibleRange(shownRows.length, viewport);

  return (
    <aside className="sidebar" style={{ width: props.width }}>
      <div className="sidebar-scroll" ref={listRef}>
        <SectionHeading
          id="openFiles"
          label={t("openFilesHeading")}
          collapsed={props.collapsed.openFiles}
          translate={t}
          onToggle={props.onToggleSection}
        >
          <Tool
            title={t("sortByName")}
            disabled={keptRows.length < 2}
            onClick={props.onSortOpen}
            icon={<ArrowUpDown size={15} aria-hidden />}
          />
        </SectionHeading>
        {!props.collapsed.openFiles && (
          <div className="open-list" role="listbox" aria-label={t("openFilesHeading")}>
            {keptRows.map((entry, index) => openRow(entry, index))}
            {previewRow ? (
              openRow(previewRow, null)
            ) : (
              <div className="row preview-slot" aria-hidden>
                {t("previewSlotEmpty")}
              </div>
            )}
          </div>
        )}

        <SectionHeading
          id="tree"
          label={t("treeHeading")}
          collapsed={props.collapsed.tree}
          translate={t}
          onToggle={props.onToggleSection}
        >
          <Tool title={t("refreshTree")} disabled={busy || noRoots} onClick={() => void refresh()} icon={<RefreshCw size={15} aria-hidden />} />
          <Tool title={t("sortByName")} disabled={roots.length < 2} onClick={props.onSortRoots} icon={<ArrowUpDown size={15} aria-hidden />} />
          <Tool title={t("expandAll")} disabled={busy || noRoots} onClick={() => void expandAll()} icon={<ChevronsUpDown size={15} aria-hidden />} />
          <Tool
            title={t("collapseAll")}
            disabled={noRoots}
            onClick={() => setExpanded(new Set())}
            icon={<ChevronsDownUp size={15} aria-hidden />}
          />
          <Tool title={t("addFolderTitle")} onClick={props.onAddRoot} icon={<Plus size={16} aria-hidden />} />
        </SectionHeading>
        {!props.collapsed.tree && (
          <div className="tree-section">
            <input
              className="tree-filter"
              type="search"
              value={filter}
              placeholder={t("filterPlaceholder")}
              aria-label={t("filterPlaceholder")}
              spellCheck={false}
              onChange={(event) => setFilter(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === "Escape" && filter !== "") {
                  event.stopPropagation();
                  setFilter("");
                }
              }}
            />
            {noRoots ? (
              <div className="tree-note">{t("treeEmpty")}</div>
            ) : (
              showResults && (
                <div className="tree-note match-count">
                  {t("matchCount", { count: results.matches.length })}
                  {results.truncated ? t("truncatedSuffix") : ""}
                </div>
              )
            )}
            <div
              className="tree"
              role="tree"
              aria-label={t("treeHeading")}
              ref={treeRef}
              onKeyDown={(event) => treeKeys(event, toggle)}
            >
              {!noRoots && (
                <>
                  {drawn.first > 0 && <div style={{ height: drawn.first * ROW_HEIGHT }} aria-hidden />}
                  {shownRows.slice(drawn.first, drawn.last).map(renderRow)}
                  {drawn.last < shownRows.length && (
                    <div style={{ height: (shownRows.length - drawn.last) * ROW_HEIGHT }} aria-hidden />
                  )}
                </>
              )}
            </div>
          </div>
        )}
      </div>
      <footer className="sidebar-footer">
        <span className="sidebar-version">{props.version === "" ? "" : t("versionLabel", { version: props.version })}</span>
        <button
          type="button"
          className="tool"
          title={t("openSettings")}
          aria-label={t("openSettings")}
          onClick={props.onOpenSettings}
        >
          <Settings size={16} aria-hidden />
        </button>
      </footer>
    </aside>
  );
});

/**
 * Keeps the tree where it was under the pointer when the open-files list
 * above it grows or shrinks (a double click that keeps a file open adds a
 * row): the sidebar scrolls by the same amount, as far as it can, so the next
 * click lands on the row the user sees under the pointer.
 */
function useTreeStaysUnderPointer(
  scroller: React.RefObject<HTMLDivElement | null>,
  tree: React.RefObject<HTMLDivElement | null>,
): void {
  const lastTop = useRef<number | null>(null);
  const pointerInTree = useRef(false);
  useEffect(() => {
    const element = tree.current;
    if (!element) return;
    const enter = () => (pointerInTree.current = true);
    const leave = () => (pointerInTree.current = false);
    element.addEventListener("mouseenter", enter);
    element.addEventListener("mouseleave", leave);
    return () => {
      element.removeEventListener("mouseenter", enter);
      element.removeEventListener("mouseleave", leave);
    };
  }, [tree]);
  useLayoutEffect(() => {
    const box = scroller.current;
    const element = tree.current;
    if (!box || !element) return;
    const top = element.getBoundingClientRect().top;
    if (lastTop.current !== null && top !== lastTop.current && pointerInTree.current) {
      box.scrollTop += top - lastTop.current;
    }
    lastTop.current = element.getBoundingClientRect().top;
  });
  useEffect(() => {
    const box = scroller.current;
    if (!box) return;
    const onScroll = () => {
      if (tree.current) lastTop.current = tree.current.getBoundingClientRect().top;
    };
    box.addEventListener("scroll", onScroll, { passive: true });
    return () => box.removeEventListener("scroll", onScroll);
  }, [scroller, tree]);
}

/**
 * Arrow keys in the tree: up and down move the focus between rows, right
 * opens a closed folder and left closes an open one, as file browsers do.
 */
function treeKeys(event: KeyboardEvent, toggle: (path: string) => void): void {
  const row = (event.target as HTMLElement).closest<HTMLElement>("[role=treeitem]");
  if (!row) return;
  const rows = Array.from(event.currentTarget.querySelectorAll<HTMLElement>("[role=treeitem]"));
  const index = rows.indexOf(row);
  const path = row.dataset.path;
  const expanded = row.getAttribute("aria-expanded");
  let next: HTMLElement | undefined;
  switch (event.key) {
    case "ArrowDown":
      next = rows[index + 1];
      break;
    case "ArrowUp":
      next = rows[index - 1];
      break;
    case "ArrowRight":
      if (expanded === "false" && path) toggle(path);
      else if (expanded === "true") next = rows[index + 1];
      break;
    case "ArrowLeft":
      if (expanded === "true" && path) toggle(path);
      break;
    default:
      return;
  }
  event.preventDefault();
  if (next) {
    next.focus();
    next.scrollIntoView({ block: "nearest" });
  }
}

/** Rows drawn beyond each edge of the visible part of a long tree. */
const OVERSCAN_ROWS = 20;
/** Up to this many rows are all drawn; longer lists draw only what can be seen. */
const DRAW_ALL_ROWS = 300;
const VIEW_STEP = (OVERSCAN_ROWS / 2) * ROW_HEIGHT;

interface Viewport {
  /** The tree's top edge, measured from the top of the scrolled content. */
  treeTop: number;
  scrollTop: number;
  height: number;
}

/** Follows the sidebar's scrolling and size, at most once a frame. */
function useViewport(
  scroller: React.RefObject<HTMLDivElement | null>,
  tree: React.RefObject<HTMLDivElement | null>,
): Viewport {
  const [viewport, setViewport] = useState<Viewport>({ treeTop: 0, scrollTop: 0, height: 800 });
  const remeasure = useRef<() => void>(() => {});
  // Anything above the tree may have grown or shrunk with this render.
  useEffect(() => remeasure.current());
  useEffect(() => {
    const box = scroller.current;
    if (!box) return;
    let frame: number | null = null;
    const measure = () => {
      frame = null;
      const treeBox = tree.current?.getBoundingClientRect();
      const outer = box.getBoundingClientRect();
      const treeTop = treeBox ? treeBox.top - outer.top + box.scrollTop : 0;
      // In steps of half the overscan, so scrolling redraws the rows every
      // few frames rather than on every one; the overscan covers the rest.
      const scrollTop = Math.floor(box.scrollTop / VIEW_STEP) * VIEW_STEP;
      const height = Math.ceil(box.clientHeight / VIEW_STEP + 1) * VIEW_STEP;
      setViewport((old) =>
        old.treeTop === treeTop && old.scrollTop === scrollTop && old.height === height
          ? old
          : { treeTop, scrollTop, height },
      );
    };
    const schedule = () => {
      if (frame === null) frame = requestAnimationFrame(measure);
    };
    measure();
    remeasure.current = schedule;
    box.addEventListener("scroll", schedule, { passive: true });
    const observer = new ResizeObserver(schedule);
    observer.observe(box);
    if (tree.current) observer.observe(tree.current);
    return () => {
      box.removeEventListener("scroll", schedule);
      observer.disconnect();
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [scroller, tree]);
  return viewport;
}

/** Which rows of a list of `count` to draw for the visible part of the sidebar. */
function visibleRange(count: number, view: Viewport): { first: number; last: number } {
  if (count <= DRAW_ALL_ROWS) return { first: 0, last: count };
  const top = view.scrollTop - view.treeTop;
  const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN_ROWS);
  const last = Math.min(count, Math.ceil((top + view.height) / ROW_HEIGHT) + OVERSCAN_ROWS);
  return { first: Math.min(first, last), last };
}

/** The root path that holds `path`, for the root rows' pane marks. */
function rootOf(path: string | null, roots: readonly Root[]): string | null {
  if (path === null) return null;
  let best: string | null = null;
  for (const root of roots) {
    const prefix = root.path.endsWith("/") ? root.path : `${root.path}/`;
    if (path.startsWith(prefix) && (best === null || root.path.length > best.length)) best = root.path;
  }
  return best;
}

function Caret({ open }: { open: boolean }) {
  return (
    <span className="row-caret" aria-hidden>
      {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
    </span>
  );
}

function Tool(props: { title: string; disabled?: boolean; onClick(): void; icon: ReactNode }) {
  return (
    <button
      type="button"
      className="tool"
      title={props.title}
      aria-label={props.title}
      disabled={props.disabled}
      onClick={(event) => {
        event.stopPropagation();
        props.onClick();
      }}
    >
      {props.icon}
    </button>
  );
}

function SectionHeading(props: {
  id: SectionId;
  label: string;
  collapsed: boolean;
  translate: Translate;
  onToggle(id: SectionId): void;
  children: ReactNode;
}) {
  return (
    <div
      className="section-heading"
      title={props.translate("sectionToggle")}
      role="button"
      tabIndex={0}
      aria-expanded={!props.collapsed}
      data-section={props.id}
      onClick={() => props.onToggle(props.id)}
      onKeyDown={(event) => {
        if (event.target === event.currentTarget) activateOnKey(() => props.onToggle(props.id))(event);
      }}
    >
      <Caret open={!props.collapsed} />
      <span className="section-label">{props.label}</span>
      {!props.collapsed && (
        <span className="section-tools" onClick={(event) => event.stopPropagation()}>
          {props.children}
        </span>
      )}
    </div>
  );
}
