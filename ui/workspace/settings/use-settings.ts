import { useCallback, useEffect, useRef, useState } from "react";

import { app, appWindow, invoke, listen } from "../../host";
import { type Language, setCurrentLanguage } from "../i18n";
import { DebouncedTask, GEOMETRY_SAVE_DELAY_MS } from "../session/debounced-task";
import {
  type Settings,
  type StartupSettings,
  type ThemeSetting,
  defaultSettings,
  hostTheme,
  serializeSettings,
} from "./settings-record";

function warn(what: string, error: unknown): void {
  console.warn(`[sorvel] ${what}:`, error);
}

function saveSettings(settings: Settings, language: Language): void {
  invoke("save_settings", { data: serializeSettings(settings, language) }).catch((error: unknown) =>
    warn("settings save failed", error),
  );
}

function applyTheme(theme: ThemeSetting): void {
  app.setTheme(hostTheme(theme)).catch((error: unknown) => warn("setTheme failed", error));
}

/** Rendered documents take 16 px times this; the rest of the window keeps its size. */
function applyFontScale(scale: number): void {
  document.documentElement.style.setProperty("--sorvel-body-font-scale", String(scale));
}

/** What was changed before the stored settings were in. */
interface HeldChanges {
  changes: ((current: Settings) => Settings)[];
  language: Language | null;
}

export interface SettingsControl {
  settings: Settings;
  language: Language;
  /** Takes the settings found at start-up: applies them and writes them back when there was no record. */
  applyStartup(startup: StartupSettings): void;
  changeLanguage(language: Language): void;
  changeTheme(theme: ThemeSetting): void;
  changeHideEmptyDirs(value: boolean): void;
  changeFullWidthBody(value: boolean): void;
  changeSaveSession(value: boolean): void;
  changeFontScale(scale: number): void;
}

/**
 * The settings and the page's language, with every change applied and the
 * whole record saved at once. Also records what the host reports about
 * always-on-top and, once `started`, the window's place and size.
 */
export function useSettings(started: boolean): SettingsControl {
  const [settings, setSettings] = useState<Settings>(defaultSettings);
  const [language, setLanguage] = useState<Language>("en");
  // Changes build on the latest values, also several within one event.
  const latest = useRef({ settings, language });
  // Until the stored settings are in, a change (a zoom, always-on-top) is
  // applied and kept as a change, then made again over what was stored:
  // saving it at once would write the defaults over the stored settings.
  const held = useRef<HeldChanges | null>({ changes: [], language: null });

  const update = useCallback((change: (current: Settings) => Settings) => {
    const next = change(latest.current.settings);
    latest.current = { ...latest.current, settings: next };
    setSettings(next);
    if (held.current) held.current.changes.push(change);
    else saveSettings(next, latest.current.language);
    return next;
  }, []);

  const applyStartup = useCallback((startup: StartupSettings) => {
    const early = held.current ?? { changes: [], language: null };
    held.current = null;
    const loaded = early.changes.reduce((current, change) => change(current), startup.settings);
    const chosen = early.language ?? startup.language ?? "en";
    latest.current = { settings: loaded, language: chosen };
    setSettings(loaded);
    applyTheme(loaded.theme);
    applyFontScale(loaded.fontScale);
    if (early.language !== null || startup.language !== null) {
      setCurrentLanguage(chosen);
      setLanguage(chosen);
    }
    if (startup.saveNow || early.changes.length > 0 || early.language !== null) saveSettings(loaded, chosen);
    // The host chose its menu language from settings it did not have.
    if (startup.tellMenu && early.language === null) invoke("set_menu_locale", { locale: chosen }).catch(() => undefined);
  }, []);

  // A start-up whose settings could not be read saves what was changed meanwhile, as before.
  useEffect(() => {
    if (!started || !held.current) return;
    const early = held.current;
    held.current = null;
    if (early.changes.length > 0 || early.language !== null) saveSettings(latest.current.settings, latest.current.language);
  }, [started]);

  const changeLanguage = useCallback((next: Language) => {
    setCurrentLanguage(next);
    latest.current = { ...latest.current, language: next };
    setLanguage(next);
    if (held.current) held.current.language = next;
    else saveSettings(latest.current.settings, next);
    invoke("set_menu_locale", { locale: next }).catch((error: unknown) => warn("menu locale failed", error));
  }, []);

  const changeTheme = useCallback(
    (theme: ThemeSetting) => {
      update((current) => ({ ...current, theme }));
      applyTheme(theme);
    },
    [update],
  );

  const changeFontScale = useCallback(
    (fontScale: number) => {
      update((current) => ({ ...current, fontScale }));
      applyFontScale(fontScale);
    },
    [update],
  );

  const changeHideEmptyDirs = useCallback((value: boolean) => void update((s) => ({ ...s, hideEmptyDirs: value })), [update]);
  const changeFullWidthBody = useCallback((value: boolean) => void update((s) => ({ ...s, fullWidthBody: value })), [update]);
  const changeSaveSession = useCallback((value: boolean) => void update((s) => ({ ...s, saveSession: value })), [update]);

  useEffect(() => listen("sorvel://always-on-top", (onTop) => void update((s) => ({ ...s, alwaysOnTop: onTop === true }))), [update]);

  // The window's place and size, for the host to restore at the next start.
  // Not before `started`: the place the host restored is what start-up shows.
  useEffect(() => {
    if (!started) return;
    const task = new DebouncedTask(() => {
      void (async () => {
        try {
          if ((await appWindow.isFullscreen()) || (await appWindow.isMaximized())) return;
          const [position, size] = await Promise.all([appWindow.outerPosition(), appWindow.innerSize()]);
          update((s) => ({ ...s, window: { x: position.x, y: position.y, width: size.width, height: size.height } }));
        } catch (error) {
          warn("window geometry save failed", error);
        }
      })();
    }, GEOMETRY_SAVE_DELAY_MS);
    const stops = [appWindow.onMoved(() => task.request()), appWindow.onResized(() => task.request())];
    return () => {
      task.cancel();
      stops.forEach((stop) => stop());
    };
  }, [started, update]);

  return {
    settings,
    language,
    applyStartup,
    changeLanguage,
    changeTheme,
    changeHideEmptyDirs,
    changeFullWidthBody,
    changeSaveSession,
    changeFontScale,
  };
}
