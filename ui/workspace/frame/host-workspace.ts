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
 * After the first file is watched, by when its opening has been painted:
 * a tool that writes the file it just had opened reloads it within a
 * second, and its first reload must not make the format.
 */
const PREPARE_STAMP_DELAY_MS = 300;
let stampPrepared = false;

/** A watched file can reload: its stamp's format is made ahead, off the reload's path and the opening's. */
function prepareStamp(): void {
  if (stampPrepared) return;
  stampPrepared = true;
  setTimeout(() => localTime(), PREPARE_STAMP_DELAY_MS);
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
