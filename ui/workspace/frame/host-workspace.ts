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
 * The stamp's format is made right after the first watched file is
 * painted, off the opening's path: a tool that writes the file it just had
 * opened reloads it within a second, and that first reload must not make
 * it. A file that is not painted by then waits no longer than this.
 */
const PREPARE_STAMP_LATEST_MS = 1000;
let stampPrepared = false;

/** A watched file can reload: its stamp's format is made ahead. */
function prepareStamp(path: string): void {
  if (stampPrepared) return;
  stampPrepared = true;
  void firstScreenPainted(path, performance.now(), PREPARE_STAMP_LATEST_MS).then(() => setTimeout(() => localTime(), 0));
}

/** The workspace's host commands, over the real channel. */
export const realHost: WorkspaceHost = {
  readFile: (path) => invoke("read_markdown_file", { path }),
  statFile: (path) => invoke("stat_file", { path }),
  classifyPaths: (paths) => invoke("classify_paths", { paths }),
  addRoot: (path) => invoke("add_root", { path }),
  removeRoot: (path) => invoke("remove_root", { path }),
  watchFiles: (paths) => {
    if (paths.length > 0) prepareStamp(paths[0]!);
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
