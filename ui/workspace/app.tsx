import { useCallback, useEffect, useRef, useState } from "react";

import { type FileContent, type Root, invoke, listen, openUrl } from "../host";
import { FigureLightbox } from "../document/figure-lightbox";
import { MarkdownPane } from "../document/markdown-pane";
import { headerDisplay, openFileLabel } from "../document/paths";
import { errorMessage, translate } from "./i18n";
import { planOpenPaths } from "./open-paths";
import { type ScrollPos, defaultScrollPos } from "../document/scroll-model";

type NoticeKind = "info" | "error";
interface Notice {
  kind: NoticeKind;
  message: string;
  id: number;
}

interface ShownDocument {
  path: string;
  content: string;
  reloadedAt: string | null;
}

const NOTICE_MS = 5000;

function localTime(): string {
  return new Date().toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

/** Counts colour-scheme changes, so documents can re-render in the new colours. */
function useThemeTick(): number {
  const [tick, setTick] = useState(0);
  useEffect(() => {
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    const changed = () => setTick((t) => t + 1);
    query.addEventListener("change", changed);
    return () => query.removeEventListener("change", changed);
  }, []);
  return tick;
}

/** The workspace: opens the files handed to the app and shows the current one. */
export function App() {
  const [roots, setRoots] = useState<Root[]>([]);
  const [openFiles, setOpenFiles] = useState<string[]>([]);
  const [main, setMain] = useState<ShownDocument | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [started, setStarted] = useState(false);
  const [outlineOpen, setOutlineOpen] = useState(false);
  const [figure, setFigure] = useState<string | null>(null);
  const [outlineAvailable, setOutlineAvailable] = useState(false);
  // Reading positions per file, kept while the app runs.
  const positions = useRef(new Map<string, ScrollPos>());
  const themeTick = useThemeTick();
  const rootsRef = useRef(roots);
  rootsRef.current = roots;
  const mainRef = useRef(main);
  mainRef.current = main;

  const showNotice = useCallback((kind: NoticeKind, message: string) => {
    setNotice({ kind, message, id: Date.now() + Math.random() });
  }, []);

  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  // Reads a file into the open list; shows it unless `show` is false.
  const openFile = useCallback(
    async (path: string, show = true) => {
      try {
        const file: FileContent = await invoke("read_markdown_file", { path });
        performance.mark("sorvel:text-arrived", { detail: file.path });
        if (show) setMain({ path: file.path, content: file.content, reloadedAt: null });
        setOpenFiles((files) => (files.includes(file.path) ? files : [...files, file.path]));
      } catch (error) {
        showNotice("error", errorMessage(error));
      }
    },
    [showNotice],
  );

  const openPaths = useCallback(
    async (paths: string[]) => {
      try {
        const result = await planOpenPaths(paths, rootsRef.current, {
          classify: (list) => invoke("classify_paths", { paths: list }),
          addRoot: (path) => invoke("add_root", { path }),
        });
        rootsRef.current = result.roots;
        setRoots(result.roots);
        for (const root of result.autoAdded) showNotice("info", translate("autoAddedRoot", { path: root.path }));
        // Every file joins the open list; the first is the one shown.
        for (const [index, path] of result.files.entries()) await openFile(path, index === 0);
        if (result.skipped > 0) showNotice("info", translate("dropSkipped", { count: result.skipped }));
      } catch (error) {
        showNotice("error", errorMessage(error));
      }
    },
    [openFile, showNotice],
  );

  // A tool rewrote a file: read it again where it is shown, at the same place.
  const reload = useCallback(
    async (path: string) => {
      if (mainRef.current?.path !== path) return;
      try {
        const file = await invoke("read_markdown_file", { path });
        setMain((shown) =>
          shown && shown.path === path ? { path, content: file.content, reloadedAt: localTime() } : shown,
        );
      } catch (error) {
        showNotice("error", translate("reloadFailed", { error: errorMessage(error) }));
      }
    },
    [showNotice],
  );

  useEffect(() => {
    const stops = [
      listen("sorvel://file-changed", (path) => void reload(path)),
      listen("sorvel://watch-error", (text) => showNotice("error", translate("watchError", { error: text }))),
      listen("sorvel://menu", (id) => {
        if (id === "toggle-outline") setOutlineOpen((open) => !open);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [reload, showNotice]);

  // Start-up: the files named on the command line, once.
  useEffect(() => {
    let cancelled = false;
    void (async () => {
      try {
        const paths = await invoke("take_pending_open_paths");
        if (!cancelled) await openPaths(paths);
      } catch (error) {
        showNotice("error", errorMessage(error));
      } finally {
        if (!cancelled) setStarted(true);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [openPaths, showNotice]);

  useEffect(() => {
    if (!started && openFiles.length === 0) return;
    invoke("watch_files", { paths: openFiles }).catch((error) => showNotice("error", errorMessage(error)));
  }, [openFiles, started, showNotice]);

  // A drawing belongs to the document it came from.
  useEffect(() => setFigure(null), [main?.path, main?.content, themeTick]);

  const rootPaths = roots.map((root) => root.path);
  const header = main ? headerDisplay(main.path, roots) : null;

  return (
    <div className="app">
      {main ? (
        <section className="pane pane-main">
          <header className="pane-toolbar">
            <span className="pane-title" title={main.path}>
              {header ? (
                <>
                  <span className="pane-root">{header.rootLabel}</span>
                  <span className="pane-rel">{header.rel}</span>
                </>
              ) : (
                openFileLabel(main.path, roots)
              )}
            </span>
            {main.reloadedAt && <span className="pane-reloaded">{translate("reloadedAt", { time: main.reloadedAt })}</span>}
          </header>
          <MarkdownPane
            filePath={main.path}
            content={main.content}
            themeTick={themeTick}
            roots={rootPaths}
            translate={translate}
            scrollPos={positions.current.get(main.path) ?? defaultScrollPos}
            onScrollPos={(pos) => positions.current.set(main.path, pos)}
            onOpenMarkdown={(path) => void openFile(path)}
            onPinMarkdown={(path) => void openFile(path)}
            onOpenInRightPane={(path) => void openFile(path)}
            onLinkMenu={() => undefined}
            onNotice={(message) => showNotice("info", message)}
            focused
            outlineOpen={outlineOpen && outlineAvailable}
            onOutlineOpenChange={setOutlineOpen}
            onOutlineAvailable={setOutlineAvailable}
            openUrl={openUrl}
            onCopyText={(text) => invoke("copy_text", { text }).then(() => undefined)}
            onZoomFigure={setFigure}
          />
        </section>
      ) : (
        <main className="placeholder">
          <h1 className="placeholder-title">Sorvel ソルベル</h1>
          <p className="placeholder-tagline">{translate("tagline")}</p>
        </main>
      )}
      {figure !== null && <FigureLightbox svg={figure} onClose={() => setFigure(null)} translate={translate} />}
      {notice && (
        <div key={notice.id} className={`notice notice-${notice.kind}`} role={notice.kind === "error" ? "alert" : "status"}>
          {notice.message}
        </div>
      )}
    </div>
  );
}
