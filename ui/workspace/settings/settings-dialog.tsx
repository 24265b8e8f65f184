import { type KeyboardEvent, useEffect, useId, useRef } from "react";
import { X } from "lucide-react";

import { type Language, type Translate } from "../i18n";
import { type Settings, type ThemeSetting, themeSettings, websiteLabel } from "./settings-record";

import "./settings-dialog.css";

/** The language names, each in its own language whatever the page shows. */
const languageNames: Record<Language, string> = { en: "English", ja: "日本語" };

const themeLabels = {
  light: "settingsThemeLight",
  dark: "settingsThemeDark",
  auto: "settingsThemeAuto",
} as const;

export interface SettingsDialogProps {
  settings: Settings;
  language: Language;
  /** The application version as the host reports it; empty while unknown. */
  version: string;
  /** The product website's address, with its scheme. */
  website: string;
  translate: Translate;
  onLanguageChange(language: Language): void;
  onThemeChange(theme: ThemeSetting): void;
  onHideEmptyDirsChange(value: boolean): void;
  onFullWidthBodyChange(value: boolean): void;
  onSaveSessionChange(value: boolean): void;
  onOpenWebsite(): void;
  onClose(): void;
}

/**
 * The modal settings panel. Every change takes effect and is saved at once by
 * the owner; closing only hides the panel. Escape closes it and goes no
 * further, so a find bar behind it stays open.
 */
export function SettingsDialog(props: SettingsDialogProps) {
  const { settings, language, version, translate } = props;
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const themeLabelId = useId();
  const latestClose = useRef(props.onClose);
  latestClose.current = props.onClose;

  useEffect(() => {
    const before = document.activeElement;
    panel.current?.focus({ preventScroll: true });
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Tab") {
        keepTabInside(event);
        return;
      }
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      latestClose.current();
    };
    // The dialog is modal: Tab cycles through its own controls only.
    const keepTabInside = (event: globalThis.KeyboardEvent) => {
      const box = panel.current;
      if (!box) return;
      const controls = Array.from(
        box.querySelectorAll<HTMLElement>('button:not([tabindex="-1"]), select, input, [tabindex="0"]'),
      );
      if (controls.length === 0) return;
      const index = controls.indexOf(document.activeElement as HTMLElement);
      const outside = index < 0;
      if (event.shiftKey && (outside || index === 0)) {
        event.preventDefault();
        controls[controls.length - 1]!.focus();
      } else if (!event.shiftKey && (outside || index === controls.length - 1)) {
        event.preventDefault();
        controls[0]!.focus();
      }
    };
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      // The keyboard goes back to where it was before the dialog.
      if (before instanceof HTMLElement && before.isConnected) before.focus({ preventScroll: true });
    };
  }, []);

  // Arrow keys move the choice inside the radio group, as in any radio group.
  const onThemeKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const index = themeSettings.indexOf(settings.theme);
    const next = themeSettings[(index + step + themeSettings.length) % themeSettings.length]!;
    props.onThemeChange(next);
    event.currentTarget.querySelector<HTMLButtonElement>(`[data-theme="${next}"]`)?.focus();
  };

  const checkbox = (
    label: "settingsHideEmptyDirs" | "settingsFullWidthBody" | "settingsSaveSession",
    note: "settingsHideEmptyDirsNote" | "settingsFullWidthBodyNote" | "settingsSaveSessionNote",
    checked: boolean,
    onChange: (value: boolean) => void,
  ) => (
    <label className="settings-row settings-check">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <span className="settings-check-text">
        <span className="settings-label">{translate(label)}</span>
        <span className="settings-note">{translate(note)}</span>
      </span>
    </label>
  );

  return (
    <div
      className="settings-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) props.onClose();
      }}
    >
      <div ref={panel} className="settings-panel" role="dialog" aria-modal="true" aria-labelledby={titleId} tabIndex={-1}>
        <header className="settings-header">
          <h2 id={titleId} className="settings-title">
            {translate("settingsTitle")}
          </h2>
          <button type="button" className="settings-close" title={translate("settingsClose")} aria-label={translate("settingsClose")} onClick={props.onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>

        <label className="settings-row settings-line">
          <span className="settings-label">{translate("settingsLanguage")}</span>
          <select value={language} onChange={(event) => props.onLanguageChange(event.target.value as Language)}>
            {(Object.keys(languageNames) as Language[]).map((code) => (
              <option key={code} value={code}>
                {languageNames[code]}
              </option>
            ))}
          </select>
        </label>

        <div className="settings-row settings-line">
          <span id={themeLabelId} className="settings-label">
            {translate("settingsTheme")}
          </span>
          <div className="settings-segmented" role="radiogroup" aria-labelledby={themeLabelId} onKeyDown={onThemeKeyDown}>
            {themeSettings.map((theme) => {
              const checked = settings.theme === theme;
              return (
                <button
                  key={theme}
                  type="button"
                  role="radio"
                  data-theme={theme}
                  aria-checked={checked}
                  aria-pressed={checked}
                  tabIndex={checked ? 0 : -1}
                  className={checked ? "pressed" : undefined}
                  onClick={() => props.onThemeChange(theme)}
                >
                  {translate(themeLabels[theme])}
                </button>
              );
            })}
          </div>
        </div>

        {checkbox("settingsHideEmptyDirs", "settingsHideEmptyDirsNote", settings.hideEmptyDirs, props.onHideEmptyDirsChange)}
        {checkbox("settingsFullWidthBody", "settingsFullWidthBodyNote", settings.fullWidthBody, props.onFullWidthBodyChange)}
        {checkbox("settingsSaveSession", "settingsSaveSessionNote", settings.saveSession, props.onSaveSessionChange)}

        <section className="settings-about">
          <h3 className="settings-about-title">{translate("settingsAboutTitle")}</h3>
          <p className="settings-about-version">{version === "" ? "Sorvel" : `Sorvel ${version}`}</p>
          <p className="settings-about-text">{translate("tagline")}</p>
          <p className="settings-about-text">{translate("settingsAboutCredits")}</p>
          <button type="button" className="settings-website" onClick={props.onOpenWebsite}>
            {websiteLabel(props.website)}
          </button>
        </section>
      </div>
    </div>
  );
}
