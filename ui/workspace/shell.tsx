import { useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";

import { app as hostApp, invoke, openUrl } from "../host";
import type { FigureLightboxHandle } from "../document/figure-lightbox";
import { App, type AppHooks } from "./app";
import { ContextMenu } from "./commands/context-menu";
import { type ContextMenuState, fileMenu, linkMenu, rootMenu } from "./commands/context-menus";
import { runMenuCommand, useCommands, useInitialDocumentFocus } from "./commands/use-commands";
import { commandHandlers, menuActions } from "./commands/workspace-commands";
import { createWorkspace } from "./frame/host-workspace";
import { translate } from "./i18n";
import { restoreIntoWorkspace } from "./session/restore-into-workspace";
import { useSessionSaver } from "./session/use-session-saver";
import { SettingsDialog } from "./settings/settings-dialog";
import { websiteUrl } from "./settings/settings-record";
import { useSettings } from "./settings/use-settings";

/**
 * The page's root: the workspace frame with the layers around it, namely the
 * settings (and the dialog that changes them), the session's restore and
 * saves, the commands from menu, keyboard and mouse, and the context menus.
 */
export function Shell() {
  const [ws] = useState(createWorkspace);
  const state = useSyncExternalStore(ws.subscribe, ws.getState);
  const settings = useSettings(state.started);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const [version, setVersion] = useState("");
  const [website, setWebsite] = useState("");
  const lightbox = useRef<FigureLightboxHandle>(null);

  useLayoutEffect(() => {
    hostApp.getVersion().then(setVersion, () => undefined);
    hostApp.getWebsite().then(setWebsite, () => undefined);
  }, []);

  // The frame reads the language and the view options from its own state.
  const { language } = settings;
  const { hideEmptyDirs, fullWidthBody } = settings.settings;
  useLayoutEffect(() => {
    const s = ws.getState();
    if (s.language !== language) ws.setLanguage(language);
    if (s.settings.hideEmptyDirs !== hideEmptyDirs || s.settings.fullWidthBody !== fullWidthBody) {
      ws.update({ settings: { hideEmptyDirs, fullWidthBody } });
    }
  }, [ws, language, hideEmptyDirs, fullWidthBody]);

  const saver = useSessionSaver(
    () => {
      const s = ws.getState();
      return {
        roots: s.roots,
        openFiles: s.openFiles,
        currentFile: s.main?.path ?? null,
        rightFile: s.right?.path ?? null,
        mainPositions: ws.scroll.main,
        rightPositions: ws.scroll.right,
        sidebarVisible: s.sidebarVisible,
        collapsedSections: s.collapsed,
        paneRatio: s.paneRatio,
        sidebarWidth: s.sidebarWidth,
      };
    },
    state.started,
    settings.settings.saveSession,
    [
      state.roots,
      state.openFiles,
      state.main?.path,
      state.right?.path,
      state.sidebarVisible,
      state.collapsed,
      state.paneRatio,
      state.sidebarWidth,
    ],
  );
  useLayoutEffect(() => ws.onScroll(() => saver.request()), [ws, saver]);

  const latest = useRef({ settings, website });
  latest.current = { settings, website };
  const handlers = useMemo(
    () =>
      commandHandlers({
        ws,
        lightbox: () => lightbox.current,
        fontScale: () => latest.current.settings.settings.fontScale,
        changeFontScale: (scale) => latest.current.settings.changeFontScale(scale),
        openWebsite: () => {
          const { website: base, settings: current } = latest.current;
          if (base === "") return;
          openUrl(websiteUrl(base, current.language)).catch(() => ws.notify("error", translate("openUrlFailed")));
        },
      }),
    [ws],
  );
  useCommands(handlers, () => ws.focusedPane());
  // The document takes the keyboard once it is on screen, after the start-up.
  useInitialDocumentFocus(state.launched ? (state.main?.path ?? null) : null);

  const hooks = useMemo<AppHooks>(() => {
    const actions = menuActions(ws);
    return {
      restore: (workspace) =>
        restoreIntoWorkspace(
          workspace,
          {
            loadSettings: () => invoke("load_settings"),
            loadSession: () => invoke("load_session"),
            addRoot: (path) => invoke("add_root", { path }),
            statFile: (path) => invoke("stat_file", { path }),
            readFile: (path) => invoke("read_markdown_file", { path }),
          },
          (startup) => latest.current.settings.applyStartup(startup),
        ),
      openSettings: () => setDialogOpen(true),
      fileMenu: (_, path, source, { x, y }) =>
        setMenu({
          x,
          y,
          items: source === "root" ? rootMenu(path, actions, translate) : fileMenu(path, source, actions, translate),
        }),
      linkMenu: (_, _pane, request, { x, y }) => setMenu({ x, y, items: linkMenu(request, actions, translate) }),
      menu: (_, id) => runMenuCommand(id, handlers),
    };
  }, [ws, handlers]);

  return (
    <>
      <App workspace={ws} hooks={hooks} lightbox={lightbox} />
      {menu !== null && <ContextMenu menu={menu} onClose={() => setMenu(null)} />}
      {dialogOpen && (
        <SettingsDialog
          settings={settings.settings}
          language={language}
          version={version}
          website={website}
          translate={translate}
          onLanguageChange={settings.changeLanguage}
          onThemeChange={settings.changeTheme}
          onHideEmptyDirsChange={settings.changeHideEmptyDirs}
          onFullWidthBodyChange={settings.changeFullWidthBody}
          onSaveSessionChange={settings.changeSaveSession}
          onOpenWebsite={handlers.openWebsite}
          onClose={() => setDialogOpen(false)}
        />
      )}
    </>
  );
}
