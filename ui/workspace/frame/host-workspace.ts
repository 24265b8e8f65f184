import { chooseFolder, invoke } from "../../host";
import { translate } from "../i18n";
import { firstScreenPainted } from "./first-screen";
import { type WorkspaceHost, Workspace } from "./workspace";

/** Time of day as the platform writes it, with seconds: the "reloaded" stamp. */
export function localTime(date = new Date()): string {
  return date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

/** The workspace's host commands, over the real channel. */
export const realHost: WorkspaceHost = {
  readFile: (path) => invoke("read_markdown_file", { path }),
  statFile: (path) => invoke("stat_file", { path }),
  classifyPaths: (paths) => invoke("classify_paths", { paths }),
  addRoot: (path) => invoke("add_root", { path }),
  removeRoot: (path) => invoke("remove_root", { path }),
  watchFiles: (paths) => invoke("watch_files", { paths }),
  chooseFolder: () => chooseFolder(translate("addFolderTitle")),
  hideMainWindow: () => invoke("hide_main_window"),
  now: () => localTime(),
  firstScreen: (path, since) => firstScreenPainted(path, since),
};

export function createWorkspace(): Workspace {
  return new Workspace(realHost);
}
