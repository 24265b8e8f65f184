/**
 * The settings record: language, theme, the display options, session saving,
 * and the two window properties the host reads at its next start. The page
 * owns it and hands the whole record to `save_settings` after every change.
 *
 * Pure module: no React, no host calls.
 */

import { type Language, isSupportedLanguage } from "../i18n";
import { nearestTextSize } from "../commands/text-size";

export type ThemeSetting = "light" | "dark" | "auto";

export const themeSettings: readonly ThemeSetting[] = ["light", "dark", "auto"];

/** Outer position and inner size of the window, in physical pixels. */
export interface WindowGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The effective settings; the language is kept beside them and written as `locale`. */
export interface Settings {
  theme: ThemeSetting;
  hideEmptyDirs: boolean;
  saveSession: boolean;
  alwaysOnTop: boolean;
  /** Absent until the geometry was saved once. */
  window?: WindowGeometry;
  fontScale: number;
  fullWidthBody: boolean;
}

export const defaultSettings: Readonly<Settings> = Object.freeze({
  theme: "auto",
  hideEmptyDirs: true,
  saveSession: true,
  alwaysOnTop: false,
  fontScale: 1,
  fullWidthBody: false,
});

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** A stored record that passed the acceptance test; fields are unchecked. */
export type StoredSettings = Record<string, unknown> & { version: 1 };

/** The acceptance test: JSON text of an object whose `version` is exactly 1. */
export function parseSettings(text: string | null | undefined): StoredSettings | null {
  if (typeof text !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return isRecord(value) && value.version === 1 ? (value as StoredSettings) : null;
}

function storedWindow(value: unknown): WindowGeometry | undefined {
  if (!isRecord(value)) return undefined;
  const { x, y, width, height } = value;
  if (!isFiniteNumber(x) || !isFiniteNumber(y) || !isFiniteNumber(width) || !isFiniteNumber(height)) return undefined;
  return { x, y, width, height };
}

/**
 * The effective settings of an accepted record. A field that is missing, or
 * of the wrong type, takes its default: a flag stored as the text "false"
 * must not count as set.
 */
export function effectiveSettings(stored: StoredSettings | null): Settings {
  const settings: Settings = { ...defaultSettings };
  if (stored === null) return settings;
  const flag = (name: "hideEmptyDirs" | "saveSession" | "alwaysOnTop" | "fullWidthBody") => {
    const value = stored[name];
    if (typeof value === "boolean") settings[name] = value;
  };
  flag("hideEmptyDirs");
  flag("saveSession");
  flag("alwaysOnTop");
  flag("fullWidthBody");
  if (typeof stored.theme === "string" && (themeSettings as readonly string[]).includes(stored.theme)) {
    settings.theme = stored.theme as ThemeSetting;
  }
  if (stored.fontScale !== undefined && stored.fontScale !== null) settings.fontScale = nearestTextSize(stored.fontScale);
  const window = storedWindow(stored.window);
  if (window !== undefined) settings.window = window;
  return settings;
}

/**
 * The text handed to `save_settings`: every field in record order, the
 * current language as `locale`, and `window` only once it is known.
 */
export function serializeSettings(settings: Settings, language: Language): string {
  const record: Record<string, unknown> = {
    version: 1,
    locale: language,
    theme: settings.theme,
    hideEmptyDirs: settings.hideEmptyDirs,
    saveSession: settings.saveSession,
    alwaysOnTop: settings.alwaysOnTop,
  };
  if (settings.window !== undefined) {
    const { x, y, width, height } = settings.window;
    record.window = { x, y, width, height };
  }
  record.fontScale = settings.fontScale;
  record.fullWidthBody = settings.fullWidthBody;
  return JSON.stringify(record);
}

/** What the start-up does with the stored settings. */
export interface StartupSettings {
  settings: Settings;
  /** The language to switch to, or null to stay in English. */
  language: Language | null;
  /** No record was accepted: write the effective one now, so the next start finds one. */
  saveNow: boolean;
  /**
   * The language came from an older session, not from the settings the host
   * read at start: the native menu has to be told.
   */
  tellMenu: boolean;
}

/**
 * Builds the start-up settings from the stored settings text and the accepted
 * session (whose `locale` stands in when the settings have none).
 */
export function startupSettings(settingsText: string | null, session: Record<string, unknown> | null): StartupSettings {
  const stored = parseSettings(settingsText);
  const settings = effectiveSettings(stored);
  const storedLocale = stored?.locale;
  const candidate = storedLocale !== undefined && storedLocale !== null ? storedLocale : session?.locale;
  const language = isSupportedLanguage(candidate) ? candidate : null;
  const saveNow = stored === null;
  return { settings, language, saveNow, tellMenu: saveNow && language !== null && language !== "en" };
}

/** The host's theme argument for a setting: a forced scheme, or null to follow the system. */
export function hostTheme(theme: ThemeSetting): "light" | "dark" | null {
  return theme === "auto" ? null : theme;
}

/** The product website for the language; Japanese readers get the Japanese pages. */
export function websiteUrl(base: string, language: Language): string {
  if (language !== "ja") return base;
  return `${base}${base.includes("?") ? "&" : "?"}lang=ja`;
}

/** The website's address as the about block shows it: without its scheme. */
export function websiteLabel(url: string): string {
  return url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
}
