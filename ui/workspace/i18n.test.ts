import { afterEach, describe, expect, it, vi } from "vitest";

import {
  createTranslate,
  errorMessage,
  getCurrentLanguage,
  isMacUserAgent,
  isSupportedLanguage,
  setCurrentLanguage,
  translate,
  type Language,
  type MessageParams,
} from "./i18n";
import { en, ja, type MessageKey } from "./messages";

const MAC_UA =
  "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
const WINDOWS_UA =
  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36 Edg/126.0.0.0";
const LINUX_UA =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

afterEach(() => {
  setCurrentLanguage("en");
});

function placeholdersOf(text: string): string[] {
  return [...text.matchAll(/\{([^{}]+)\}/g)].map((match) => match[1] ?? "");
}

describe("catalogue", () => {
  it("has the same 106 keys in English and Japanese", () => {
    expect(Object.keys(en)).toHaveLength(106);
    expect(Object.keys(ja).sort()).toEqual(Object.keys(en).sort());
  });

  it("names keys in lower camel case, error keys after the FileError codes with a text", () => {
    const errorKeys = Object.keys(en).filter((key) => key.startsWith("hostError."));
    expect(errorKeys.sort()).toEqual([
      "hostError.fileTooLarge",
      "hostError.notMarkdown",
      "hostError.readFailed",
    ]);
    const others = Object.keys(en).filter((key) => !key.startsWith("hostError."));
    expect(others.filter((key) => !/^[a-z][A-Za-z0-9]*$/.test(key))).toEqual([]);
  });

  it("uses the same known placeholders in both languages, each at most once", () => {
    const known = new Set(
      ["path", "count", "error", "time", "version", "src", "sizeMb", "maxMb", "detail"],
    );
    const faults: string[] = [];
    for (const key of Object.keys(en) as MessageKey[]) {
      const english = placeholdersOf(en[key]);
      const japanese = placeholdersOf(ja[key]);
      if ([...english].sort().join() !== [...japanese].sort().join()) {
        faults.push(`${key}: en {${english.join()}} ja {${japanese.join()}}`);
      }
      for (const name of [...english, ...japanese]) {
        if (!known.has(name)) faults.push(`${key}: unknown placeholder {${name}}`);
      }
      if (new Set(english).size !== english.length || new Set(japanese).size !== japanese.length) {
        faults.push(`${key}: a placeholder occurs twice`);
      }
    }
    expect(faults).toEqual([]);
  });

  // Texts whose exact characters are easy to lose to an editor or a formatter.
  it.each<[MessageKey, Language, string]>([
    ["truncatedSuffix", "en", " (truncated at limit)"],
    ["truncatedSuffix", "ja", "（上限で打ち切り）"],
    ["treeEmpty", "en", "Add a folder containing Markdown with “+”"],
    ["treeEmpty", "ja", "「＋」で Markdown のあるフォルダを追加してください"],
    ["addFolder", "en", "Add Folder…"],
    ["loadingDocument", "en", "Opening…"],
    ["loadingDocument", "ja", "読み込み中…"],
    ["expandTruncated", "en", "Too many folders — expanded only part of the tree"],
    ["reloadedAt", "ja", "↻ {time} 更新"],
    ["imageBlocked", "en", "🚫 Image blocked: {src}"],
    ["imageBroken", "en", "⚠️ Cannot load image: {src}"],
    ["imageBroken", "ja", "⚠️ 画像を読み込めません: {src}"],
    ["previewFileTitle", "ja", "{path}（プレビュー — ダブルクリックで固定）"],
  ])("keeps %s (%s) character for character", (key, language, text) => {
    expect((language === "en" ? en : ja)[key]).toBe(text);
  });
});

describe("isMacUserAgent", () => {
  it.each([
    [MAC_UA, true],
    ["Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15", true],
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15", true],
    [WINDOWS_UA, false],
    [LINUX_UA, false],
    ["mozilla/5.0 (macintosh; mac os x)", false],
    ["", false],
  ])("%j → %s", (userAgent, expected) => {
    expect(isMacUserAgent(userAgent)).toBe(expected);
  });
});

describe("the page's translate", () => {
  // The platform is read once when the module loads, so each case loads a fresh copy.
  async function loadWithUserAgent(userAgent: string) {
    vi.resetModules();
    vi.stubGlobal("navigator", { userAgent });
    return import("./i18n");
  }

  it.each([
    [MAC_UA, true, "Reveal in Finder", "Show / hide the sidebar (Cmd+B)"],
    [WINDOWS_UA, false, "Reveal in File Explorer", "Show / hide the sidebar (Ctrl+B)"],
    [LINUX_UA, false, "Reveal in File Explorer", "Show / hide the sidebar (Ctrl+B)"],
  ])("follows the user agent at load (%#)", async (userAgent, mac, reveal, toggle) => {
    const module = await loadWithUserAgent(userAgent);
    expect(module.isMac).toBe(mac);
    expect(module.getCurrentLanguage()).toBe("en");
    expect(module.translate("revealInFinder")).toBe(reveal);
    expect(module.translate("toggleSidebar")).toBe(toggle);
  });

  it("answers in the language last set, for every later call", () => {
    expect(getCurrentLanguage()).toBe("en");
    expect(translate("openFilesHeading")).toBe("Open Files");
    setCurrentLanguage("ja");
    expect(getCurrentLanguage()).toBe("ja");
    expect(translate("openFilesHeading")).toBe("開いているファイル");
    expect(translate("matchCount", { count: 3 })).toBe("3 件");
    setCurrentLanguage("en");
    expect(translate("openFilesHeading")).toBe("Open Files");
  });
});

describe("createTranslate", () => {
  const on = (mac: boolean, language: Language) =>
    createTranslate({ mac, language: () => language });

  it.each<[boolean, Language, MessageKey, MessageParams | undefined, string]>([
    [false, "en", "revealInFinder", undefined, "Reveal in File Explorer"],
    [false, "ja", "revealInFinder", undefined, "エクスプローラーで表示"],
    [true, "en", "revealInFinder", undefined, "Reveal in Finder"],
    [true, "ja", "revealInFinder", undefined, "Finderで表示"],
    [true, "en", "revealInFinderWin", undefined, "Reveal in File Explorer"],
    [false, "en", "toggleSidebar", undefined, "Show / hide the sidebar (Ctrl+B)"],
    [true, "en", "toggleSidebar", undefined, "Show / hide the sidebar (Cmd+B)"],
    [false, "ja", "back", undefined, "戻る (Ctrl+[)"],
    [true, "ja", "forward", undefined, "進む (Cmd+])"],
    // Values are rewritten too: the wording is the platform's, wherever it came from.
    [
      false,
      "en",
      "watchError",
      { error: "press Cmd+Q, then Cmd+W" },
      "Watch error: press Ctrl+Q, then Ctrl+W",
    ],
    [true, "en", "watchError", { error: "press Cmd+Q" }, "Watch error: press Cmd+Q"],
  ])("mac=%s %s %s %j → %j", (mac, language, key, params, expected) => {
    expect(on(mac, language)(key, params)).toBe(expected);
  });

  it.each(["$&", "$1", "$$", "$`", "$'", "{path}", "{count}", "a{error}b", "C:\\notes\\a.md", "{"])(
    "inserts the value %j as it is",
    (value) => {
      expect(on(true, "en")("missingFileTitle", { path: value })).toBe(
        `${value} (deleted or renamed externally)`,
      );
    },
  );

  it("does not fill a placeholder that an earlier value brought in", () => {
    const t = on(false, "en");
    expect(t("hostError.fileTooLarge", { sizeMb: "{maxMb}", maxMb: "8" })).toBe(
      "The file is too large to display ({maxMb} MB, limit 8 MB). Open it in an external editor.",
    );
    expect(t("hostError.fileTooLarge", { maxMb: "8", sizeMb: "9.5" })).toBe(
      "The file is too large to display (9.5 MB, limit 8 MB). Open it in an external editor.",
    );
  });

  it.each<[MessageParams | undefined, string]>([
    [undefined, "{count} matches"],
    [{}, "{count} matches"],
    [{ path: "/notes", total: 4 }, "{count} matches"],
    [{ count: 0 }, "0 matches"],
    [{ count: "0" }, "0 matches"],
    [{ count: -2.5 }, "-2.5 matches"],
    [{ count: 1e21 }, "1000000000000000000000 matches"],
    [{ count: 1.5e-7 }, "0.00000015 matches"],
    [{ count: 123456789012 }, "123456789012 matches"],
  ])("fills matchCount with %j as %j", (params, expected) => {
    expect(on(false, "en")("matchCount", params)).toBe(expected);
  });

  it("writes 0 into the Japanese text as well", () => {
    expect(on(false, "ja")("matchCount", { count: 0 })).toBe("0 件");
  });

  it("falls back to English for a key the current language lacks", () => {
    const { back: _missing, ...partial } = ja;
    const t = createTranslate({
      mac: false,
      language: () => "ja",
      catalogues: { en, ja: partial },
    });
    expect(t("back")).toBe("Back (Ctrl+[)");
    expect(t("forward")).toBe("進む (Ctrl+])");
  });

  it("reads the language on every call", () => {
    let language: Language = "en";
    const t = createTranslate({ mac: false, language: () => language });
    expect(t("treeHeading")).toBe("Tree");
    language = "ja";
    expect(t("treeHeading")).toBe("ツリー");
  });
});

describe("isSupportedLanguage", () => {
  it.each<[unknown, boolean]>([
    ["en", true],
    ["ja", true],
    ["EN", false],
    ["en-US", false],
    [" ja", false],
    ["fr", false],
    ["", false],
    [undefined, false],
    [null, false],
    [0, false],
    [["en"], false],
    [{ toString: () => "en" }, false],
  ])("%j → %s", (value, expected) => {
    expect(isSupportedLanguage(value)).toBe(expected);
  });
});

describe("errorMessage", () => {
  const tooLarge = {
    code: "fileTooLarge",
    params: { sizeMb: "9.5", maxMb: "8" },
    message: "File is too large (9.5 MB, over the 8 MB limit)",
  };

  it.each<[string, unknown, string]>([
    [
      "notMarkdown",
      { code: "notMarkdown", params: {}, message: "Only Markdown files can be displayed" },
      "Only Markdown files can be displayed",
    ],
    [
      "fileTooLarge",
      tooLarge,
      "The file is too large to display (9.5 MB, limit 8 MB). Open it in an external editor.",
    ],
    [
      "fileTooLarge without maxMb",
      { ...tooLarge, params: { sizeMb: "9.5" } },
      "The file is too large to display (9.5 MB, limit {maxMb} MB). Open it in an external editor.",
    ],
    [
      "readFailed",
      {
        code: "readFailed",
        params: { detail: "Permission denied (os error 13)" },
        message: "Failed to read file: Permission denied (os error 13)",
      },
      "Failed to read the file: Permission denied (os error 13)",
    ],
    [
      "readFailed with a detail that looks like a pattern",
      { code: "readFailed", params: { detail: "$& {detail} $1" }, message: "" },
      "Failed to read the file: $& {detail} $1",
    ],
    [
      "readFailed without params",
      { code: "readFailed", message: "m" },
      "Failed to read the file: {detail}",
    ],
    [
      "unknown, with the host's message",
      { code: "unknown", params: {}, message: "Path is outside the added folders" },
      "Path is outside the added folders",
    ],
    [
      "a code the catalogue lacks",
      { code: "diskOnFire", params: {}, message: "Disk on fire" },
      "Disk on fire",
    ],
    ["unknown without a message", { code: "unknown", params: {} }, "unknown"],
    ["unknown with an empty message", { code: "unknown", params: {}, message: "" }, "unknown"],
    ["a plain text", "Path is outside the added folders", "Path is outside the added folders"],
    ["an empty text", "", ""],
    ["an Error", new Error("boom"), "Error: boom"],
    ["a TypeError", new TypeError("x is not a function"), "TypeError: x is not a function"],
    ["a record whose code is not a text", { code: 13, message: "m" }, "[object Object]"],
    ["a number", 42, "42"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
    ["an object without a prototype", Object.create(null), "[object Object]"],
  ])("%s", (_name, error, expected) => {
    expect(errorMessage(error)).toBe(expected);
  });

  it("translates known codes into the current language, and leaves the host's message", () => {
    setCurrentLanguage("ja");
    expect(errorMessage(tooLarge)).toBe(
      "ファイルが大きすぎて表示できません（9.5 MB、上限 8 MB）。外部エディタで開いてください。",
    );
    expect(errorMessage({ code: "unknown", params: {}, message: "No folder has been added" })).toBe(
      "No folder has been added",
    );
  });
});
