import { type Ref, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";

import { app as hostApp, forgetAskedAhead, invoke, listen, onDragDrop } from "../host";
import { FigureLightbox, type FigureLightboxHandle } from "../document/figure-lightbox";
import { PendingIndicator } from "../document/pending-indicator";
import { warmUpRendering } from "../document/warm-up";
import type { LinkMenuRequest } from "../document/link-actions";
import { openFileLabel } from "../document/paths";
import { type DropTarget, dropTargetFor } from "./frame/drop";
import { createWorkspace } from "./frame/host-workspace";
import { mainPaneContent, readPending, rightPaneShown } from "./frame/launch";
import { NoticeStrip } from "./frame/notice-strip";
import { Placeholder } from "./frame/placeholder";
import { useThemeTick } from "./frame/theme";
import type { PaneId, Workspace, WorkspaceState } from "./frame/workspace";
import { type Translate, errorMessage, translate } from "./i18n";
import { DEFAULT_SIDEBAR_WIDTH, SPLITTER_WIDTH, clampSidebarWidth, ratioAt } from "./panes/layout";
import { EmptyPaneHeader } from "./panes/pane-toolbar";
import { PaneView } from "./panes/pane-view";
import { Splitter } from "./panes/splitter";
import { type FileMenuSource, type Point, Sidebar } from "./sidebar/sidebar";

/**
 * What the layers built around the frame plug in: the start-up restore of
 * settings and session, the settings dialog, the context menus and the menu
 * commands. Each is optional; without it the frame does nothing there.
 */
export interface AppHooks {
  /** Runs after the version query and before `started` is set; failures are its own to report. */
  restore?(workspace: Workspace): Promise<void>;
  openSettings?(workspace: Workspace): void;
  fileMenu?(workspace: Workspace, path: string, source: FileMenuSource, position: Point): void;
  linkMenu?(workspace: Workspace, pane: PaneId, request: LinkMenuRequest, position: Point): void;
  /** A native menu choice ("sorvel://menu"); answers true when it was handled. */
  menu?(workspace: Workspace, id: string): boolean;
}

export interface AppProps {
  workspace?: Workspace;
  hooks?: AppHooks;
  /** The open lightbox's zoom, for the zoom commands to act on it instead of the text size. */
  lightbox?: Ref<FigureLightboxHandle>;
}

/** How long after start-up the renderer is warmed up: the first document has its frame by then. */
const WARM_UP_DELAY_MS = 500;

/** The workspace frame: sidebar, the two panes, drops, notices and the lightbox. */
export function App(props: AppProps) {
  const [ws] = useState(() => props.workspace ?? createWorkspace());
  const state = useSyncExternalStore(ws.subscribe, ws.getState);
  const hooks = useRef(props.hooks ?? {});
  hooks.current = props.hooks ?? {};
  const themeTick = useThemeTick();
  const [version, setVersion] = useState("");
  const [figure, setFigure] = useState<string | null>(null);
  const [dropTarget, setDropTarget] = useState<DropTarget | null>(null);
  const appRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const rightRef = useRef<HTMLElement>(null);

  // Start-up, once: version, restore, started, then the files named at launch.
  // Begun as the first frame is committed, not after it has been painted:
  // the answers asked ahead are in by then, and the file named at launch is
  // read while the empty frame is laid out instead of after it.
  const startedOnce = useRef(false);
  useLayoutEffect(() => {
    if (startedOnce.current) return;
    startedOnce.current = true;
    void (async () => {
      hostApp.getVersion().then(setVersion, () => undefined);
      try {
        await hooks.current.restore?.(ws);
      } catch (error) {
        ws.notify("error", errorMessage(error));
      }
      ws.markStarted();
      try {
        await ws.openPaths(await invoke("take_pending_open_paths"));
      } catch (error) {
        ws.notify("error", errorMessage(error));
      } finally {
        forgetAskedAhead();
        ws.markLaunched();
        // The renderer's first run is its slowest: once start-up is done,
        // it is had on a sample, so a file opened later does not pay for it.
        setTimeout(() => warmUpRendering(translate), WARM_UP_DELAY_MS);
      }
    })();
  }, [ws]);

  // Host events, read against the state current when they arrive.
  useEffect(() => {
    const stops = [
      listen("sorvel://file-changed", (path) => void ws.fileChanged(path)),
      listen("sorvel://watch-error", (text) => ws.notify("error", translate("watchError", { error: text }))),
      listen("sorvel://menu", (id) => {
        if (hooks.current.menu?.(ws, id)) return;
        if (id === "toggle-outline") ws.toggleOutline();
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [ws]);

  // Files dragged in from the desktop.
  useEffect(() => {
    const rightLeft = () =>
      ws.getState().right !== null && rightRef.current ? rightRef.current.getBoundingClientRect().left : null;
    return onDragDrop((event) => {
      if (event.type === "leave") {
        setDropTarget(null);
        return;
      }
      const target = dropTargetFor(event.position.x, window.devicePixelRatio, rightLeft());
      if (event.type === "drop") {
        setDropTarget(null);
        void ws.openPaths(event.paths, target === "right" ? "right" : "main");
      } else setDropTarget(target);
    });
  }, [ws]);

  // A drawing belongs to the document it came from and to the colours it was drawn in.
  useEffect(
    () => {
      if (figure !== null) setFigure(null);
    },
    [state.main?.path, state.main?.content, state.right?.path, state.right?.content, themeTick],
  );

  const toggleSidebar = useCallback(() => ws.update((s) => ({ sidebarVisible: !s.sidebarVisible })), [ws]);
  const expireNotice = useCallback(
    (id: number) => ws.update((s) => (s.notice?.id === id ? { notice: null } : {})),
    [ws],
  );
  const openSettings = useCallback(() => hooks.current.openSettings?.(ws), [ws]);
  const addRoot = useCallback(() => void ws.addRootFromChooser(), [ws]);

  // A lookup of its own per language: the parts that draw again only when
  // their props change (the sidebar, the outline) then redraw in the new one.
  const t = useMemo<Translate>(() => (key, params) => translate(key, params), [state.language]);
  const rootPaths = useMemo(() => state.roots.map((root) => root.path), [state.roots]);
  const openFiles = useMemo(
    () => state.openFiles.map((entry) => ({ ...entry, name: openFileLabel(entry.path, state.roots) })),
    [state.openFiles, state.roots],
  );
  // The same functions from draw to draw, so that the sidebar skips the
  // draws that change nothing of its own, such as every automatic reload.
  const sidebarActions = useMemo(
    () => ({
      onToggleSection: (id: keyof WorkspaceState["collapsed"]) =>
        ws.update((s) => ({ collapsed: { ...s.collapsed, [id]: !s.collapsed[id] } })),
      onRemoveRoot: (path: string) => void ws.removeRoot(path),
      onSelectOpen: (path: string) => void ws.openInMain(path, "show"),
      onCloseOpen: (path: string) => void ws.removeFromList(path),
      onPreviewFile: (path: string) => void ws.openInMain(path, "preview"),
      onPinFile: (path: string) => void ws.openInMain(path, "pin"),
      onOpenRight: (path: string) => void ws.openInRight(path),
      onFileMenu: (path: string, source: FileMenuSource, position: Point) =>
        hooks.current.fileMenu?.(ws, path, source, position),
      onReorderOpen: (from: number, to: number) => ws.reorderOpen(from, to),
      onReorderRoots: (from: number, to: number) => ws.reorderRoots(from, to),
      onSortOpen: () => ws.sortOpen(),
      onSortRoots: () => ws.sortRoots(),
      onError: (message: string) => ws.notify("error", message),
      onNotice: (message: string) => ws.notify("info", message),
    }),
    [ws],
  );
  // Held back until the start-up has settled what they show.
  const mainShows = mainPaneContent(state);
  const main = mainShows === "document" ? state.main : null;
  const right = rightPaneShown(state) ? state.right : null;
  const both = main !== null && right !== null;
  const opening = t("loadingDocument");
  const linkMenu = (pane: PaneId, request: LinkMenuRequest, point: Point) =>
    hooks.current.linkMenu?.(ws, pane, request, point);

  return (
    <div ref={appRef} className={`app${state.settings.fullWidthBody ? " full-width-body" : ""}`} lang={state.language}>
      {state.sidebarVisible && (
        <>
          <Sidebar
            width={state.sidebarWidth}
            roots={state.roots}
            openFiles={openFiles}
            currentPath={main?.path ?? null}
            rightPath={right?.path ?? null}
            collapsed={state.collapsed}
            hideEmptyDirs={state.settings.hideEmptyDirs}
            version={version}
            translate={t}
            {...sidebarActions}
            onAddRoot={addRoot}
            onOpenSettings={openSettings}
          />
          <Splitter
            title={t("splitterTitle")}
            className="sidebar-splitter"
            onDragStart={() => appRef.current?.getBoundingClientRect().left ?? 0}
            onDrag={(x, left) =>
              ws.update({ sidebarWidth: clampSidebarWidth(x - (left as number), window.innerWidth) })
            }
            onReset={() => ws.update({ sidebarWidth: clampSidebarWidth(DEFAULT_SIDEBAR_WIDTH, window.innerWidth) })}
          />
        </>
      )}
      <div ref={contentRef} className="content">
        {main ? (
          <PaneView
            pane="main"
            document={main}
            state={state}
            workspace={ws}
            roots={state.roots}
            rootPaths={rootPaths}
            themeTick={themeTick}
            translate={t}
            style={both ? { flex: "none", width: `calc(${state.paneRatio * 100}% - ${SPLITTER_WIDTH / 2}px)` } : undefined}
            onToggleSidebar={toggleSidebar}
            onLinkMenu={linkMenu}
            onZoomFigure={setFigure}
            pending={readPending(state, "main") ? opening : null}
          />
        ) : mainShows === "opening" ? (
          // Nothing that might be replaced a moment later: a blank pane, and
          // the wait mark should the start-up take long.
          <section className="pane pane-main pane-empty pane-opening" data-pane="main" aria-busy="true">
            <PendingIndicator label={opening} />
          </section>
        ) : (
          <section className="pane pane-main pane-empty" data-pane="main" onMouseDownCapture={() => ws.focusPane("main")}>
            <EmptyPaneHeader translate={t} onToggleSidebar={toggleSidebar} />
            <Placeholder translate={t} hasRoots={state.roots.length > 0} onAddFolder={addRoot} onOpenSettings={openSettings} />
            {readPending(state, "main") && <PendingIndicator key={state.reading.main} label={opening} />}
          </section>
        )}
        {both && (
          <Splitter
            title={t("splitterTitle")}
            className="pane-splitter"
            onDragStart={() => contentRef.current?.getBoundingClientRect()}
            onDrag={(x, box) => {
              const area = box as DOMRect | undefined;
              if (area) ws.update({ paneRatio: ratioAt(x, area.left, area.width) });
            }}
            onReset={() => ws.update({ paneRatio: 0.5 })}
          />
        )}
        {right && (
          <PaneView
            ref={rightRef}
            pane="right"
            document={right}
            state={state}
            workspace={ws}
            roots={state.roots}
            rootPaths={rootPaths}
            themeTick={themeTick}
            translate={t}
            onLinkMenu={linkMenu}
            onZoomFigure={setFigure}
            pending={readPending(state, "right") ? opening : null}
          />
        )}
        {dropTarget === "main" || dropTarget === "right" ? (
          <DropOverlay target={dropTarget} ratio={both ? state.paneRatio : 1} text={t("dropHint")} />
        ) : null}
      </div>
      {dropTarget === "window" && <div className="drop-overlay drop-window">{t("dropHint")}</div>}
      {figure !== null && <FigureLightbox ref={props.lightbox} svg={figure} onClose={() => setFigure(null)} translate={t} />}
      {/* A notice from the start-up (a failed read) comes with the settled panes, not over a blank one. */}
      {state.launched && <NoticeStrip notice={state.notice} onExpire={expireNotice} />}
    </div>
  );
}

/** The dashed drop hint over one pane. */
function DropOverlay(props: { target: PaneId; ratio: number; text: string }) {
  const split = `${props.ratio * 100}%`;
  const style =
    props.target === "main" ? { right: `calc(100% - ${split} + 6px)` } : { left: `calc(${split} + 6px)` };
  return (
    <div className={`drop-overlay drop-${props.target}`} style={style}>
      {props.text}
    </div>
  );
}
