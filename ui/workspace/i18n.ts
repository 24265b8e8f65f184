/**
 * Message lookup for the page: the current language, `translate` with its
 * placeholders and the platform's shortcut wording, and `errorMessage`, which
 * turns whatever a host command rejects with into a text for a notice.
 *
 * Pure module: no React, no host calls. The document view must not import the
 * workspace, so the workspace hands `translate` to it as a plain function.
 */

import { en, ja, type MessageKey } from "./messages";

/** The languages the catalogue has, in the order a chooser lists them. */
export const languages = ["en", "ja"] as const;

export type Language = (typeof languages)[number];

/** Placeholder values by name; numbers are written in plain decimal. */
export type MessageParams = Readonly<Record<string, string | number>>;

/** The shape of `translate`, for components that are given it instead of importing it. */
export type Translate = (key: MessageKey, params?: MessageParams) => string;

/** The texts of every language; only English has to hold every key. */
export interface Catalogues {
  en: Readonly<Record<MessageKey, string>>;
  ja: Readonly<Partial<Record<MessageKey, string>>>;
}

const catalogues: Catalogues = { en, ja };

/** Whether a user agent is a Mac's, which switches wording to Finder and Cmd+. */
export function isMacUserAgent(userAgent: string): boolean {
  return /Macintosh|Mac OS X/.test(userAgent);
}

/** Decided once at load: the web view's platform does not change under a running page. */
export const isMac: boolean = isMacUserAgent(
  typeof navigator === "undefined" ? "" : navigator.userAgent,
);

let currentLanguage: Language = "en";

/** True only for the exact codes of `languages`; settings and sessions are checked with it. */
export function isSupportedLanguage(value: unknown): value is Language {
  return value === "en" || value === "ja";
}

/**
 * Switches the language of every later `translate`. Texts already drawn are
 * not touched; the component that owns the language redraws them.
 */
export function setCurrentLanguage(code: Language): void {
  currentLanguage = code;
}

export function getCurrentLanguage(): Language {
  return currentLanguage;
}

/**
 * A number as plain decimal digits. `String` already gives the shortest digits
 * that read back to the same number, but switches to exponent form outside
 * 1e-7 .. 1e21; this writes those out in full so a count never reads "1e+21".
 */
function plainDecimal(value: number): string {
  const text = String(value);
  const exponent = /^(-?)(\d+)(?:\.(\d+))?e([+-]\d+)$/.exec(text);
  if (exponent === null) return text;
  const [, sign = "", whole = "", fraction = "", power = "0"] = exponent;
  const digits = whole + fraction;
  // Where the decimal point falls, counted in digits from the left.
  const point = whole.length + Number(power);
  if (point <= 0) return `${sign}0.${"0".repeat(-point)}${digits}`;
  if (point >= digits.length) return sign + digits + "0".repeat(point - digits.length);
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
}

const PLACEHOLDER = /\{([^{}]+)\}/g;

/**
 * Fills the placeholders of a template in one pass over the template itself,
 * so an inserted value is never scanned again: a path that contains "{count}"
 * or "$&" shows exactly as it is. Only the first occurrence of a name is
 * filled; a placeholder without a value stays visible, which points at the
 * caller that forgot it.
 */
function fillPlaceholders(template: string, params: MessageParams): string {
  const filled = new Set<string>();
  return template.replace(PLACEHOLDER, (placeholder, name: string) => {
    if (filled.has(name) || !Object.hasOwn(params, name)) return placeholder;
    const value: unknown = params[name];
    if (typeof value === "number") {
      filled.add(name);
      return plainDecimal(value);
    }
    if (typeof value === "string") {
      filled.add(name);
      return value;
    }
    return placeholder;
  });
}

export interface TranslateOptions {
  /** Mac wording: Finder and Cmd+; otherwise File Explorer and Ctrl+. */
  mac: boolean;
  /** Read on every call, so a language switch applies to the next lookup. */
  language: () => Language;
  catalogues?: Catalogues;
}

/**
 * Builds a `translate` for one platform. The page uses the one below; tests
 * build others to see both platforms and a catalogue with a gap.
 */
export function createTranslate(options: TranslateOptions): Translate {
  const { mac, language } = options;
  const texts = options.catalogues ?? catalogues;
  // Callers always ask for the Finder wording; off the Mac it means File Explorer.
  const aliases: Partial<Record<MessageKey, MessageKey>> = mac
    ? {}
    : { revealInFinder: "revealInFinderWin" };

  return (requested, params) => {
    const key = aliases[requested] ?? requested;
    const template = texts[language()]?.[key] ?? texts.en[key] ?? key;
    const text = params === undefined ? template : fillPlaceholders(template, params);
    // After filling, so a shortcut named inside a value reads the same as the catalogue's own.
    return mac ? text : text.replaceAll("Cmd+", "Ctrl+");
  };
}

/** The text for `key` in the current language, with `params` filled in. */
export const translate: Translate = createTranslate({ mac: isMac, language: getCurrentLanguage });

function isMessageKey(key: string): key is MessageKey {
  return Object.hasOwn(en, key);
}

function textOf(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    return String(value);
  } catch {
    // An object without a usable toString (made with a null prototype, say)
    // must still give the notice something to show.
    return Object.prototype.toString.call(value);
  }
}

/**
 * The message for anything a host command rejects with. A record with a text
 * `code` is a FileError: codes the catalogue knows are translated with the
 * record's params; codes it does not know show the host's own message (or the
 * bare code), so a new code on the host needs no change here. Anything else
 * (the host's plain-text errors, the page's own exceptions) shows as its text.
 */
export function errorMessage(error: unknown): string {
  if (typeof error === "object" && error !== null) {
    const { code, params, message } = error as Record<string, unknown>;
    if (typeof code === "string") {
      const key = `hostError.${code}`;
      if (isMessageKey(key)) {
        return translate(
          key,
          typeof params === "object" && params !== null ? (params as MessageParams) : undefined,
        );
      }
      return typeof message === "string" && message !== "" ? message : code;
    }
  }
  return textOf(error);
}
