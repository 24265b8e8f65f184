import { chooseFolder, invoke } from "../../host";
import { translate } from "../i18n";
import { firstScreenPainted } from "./first-screen";
import { type WorkspaceHost, Workspace } from "./workspace";

let timeFormat: Intl.DateTimeFormat | null = null;

/** Time of day as the platform writes it, with seconds: the "reloaded" stamp. */
export function localTime(date = new Date()): string {
  // Made once: making it loads the platform's date patterns, several
  // milliseconds that the first reload would otherwise wait for.
  timeFormat ??= new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
  return timeFormat.format(date);
}

/**
 * The stamp's format is made right after the first document is painted,
 * off the opening's path: a tool that writes the file it just had opened
 * reloads it within a second, and that first reload must not make it.
 */
const STAMP_AFTER_MARKS = ["sorvel:first-painted", "sorvel:painted"];
/** ...or this long after the first file is watched, if no paint is marked by then. */
const PREPARE_STAMP_LATEST_MS = 1000;
let stampPrepared = false;

/** A watched file can reload: its stamp's format is made ahead. */
function prepareStamp(): void {
  if (stampPrepared) return;
  stampPrepared = true;
  const since = performance.now();
  let observer: PerformanceObserver | null = null;
  let made = false;
  const make = () => {
    if (made) return;
    made = true;
    observer?.disconnect();
    clearTimeout(latest);
    setTimeout(() => localTime(), 0);
  };
  const latest = setTimeout(make, PREPARE_STAMP_LATEST_MS);
  if (typeof PerformanceObserver === "undefined") return;
  observer = new PerformanceObserver((list) => {
    if (list.getEntries().some((entry) => STAMP_AFTER_MARKS.includes(entry.name) && entry.startTime >= since)) make();
  });
  observer.observe({ type: "mark" });
}

/** The workspace's host commands, over the real channel. */
export const realHost: WorkspaceHost = {
  readFile: (path) => invoke("read_markdown_file", { path }),
  statFile: (path) => invoke("stat_file", { path }),
  classifyPaths: (paths) => invoke("classify_paths", { paths }),
  addRoot: (path) => invoke("add_root", { path }),
  removeRoot: (path) => invoke("remove_root", { path }),
  watchFiles: (paths) => {
    if (paths.length > 0) prepareStamp();
    return invoke("watch_files", { paths });
  },
  chooseFolder: () => chooseFolder(translate("addFolderTitle")),
  hideMainWindow: () => invoke("hide_main_window"),
  now: () => localTime(),
  firstScreen: (path, since) => firstScreenPainted(path, since),
};

export function createWorkspace(): Workspace {
  return new Workspace(realHost);
}
