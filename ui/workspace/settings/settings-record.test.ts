import { describe, expect, it } from "vitest";

import {
  defaultSettings,
  effectiveSettings,
  parseSettings,
  serializeSettings,
  startupSettings,
  websiteLabel,
  websiteUrl,
} from "./settings-record";

describe("parseSettings and effectiveSettings", () => {
  it.each([
    ["nothing stored", null],
    ["not JSON", "{"],
    ["version 2", '{"version":2,"theme":"dark"}'],
    ["a list", "[]"],
  ])("gives the defaults for %s", (_, text) => {
    expect(parseSettings(text)).toBeNull();
    expect(effectiveSettings(parseSettings(text))).toEqual(defaultSettings);
  });

  it("takes stored fields, snaps the text size and rejects unknown themes", () => {
    const stored = parseSettings(
      JSON.stringify({
        version: 1,
        theme: "sepia",
        hideEmptyDirs: false,
        saveSession: false,
        alwaysOnTop: true,
        window: { x: -20, y: 30.5, width: 1000, height: 700 },
        fontScale: 1.3,
        fullWidthBody: true,
      }),
    );
    expect(effectiveSettings(stored)).toEqual({
      theme: "auto",
      hideEmptyDirs: false,
      saveSession: false,
      alwaysOnTop: true,
      window: { x: -20, y: 30.5, width: 1000, height: 700 },
      fontScale: 1.25,
      fullWidthBody: true,
    });
  });

  it("keeps the default for null and mistyped fields", () => {
    const stored = parseSettings(
      '{"version":1,"theme":null,"hideEmptyDirs":"false","saveSession":null,"fontScale":null,"window":{"x":1,"y":2,"width":"3","height":4}}',
    );
    expect(effectiveSettings(stored)).toEqual(defaultSettings);
    expect(effectiveSettings(parseSettings('{"version":1,"fontScale":"big"}')).fontScale).toBe(1);
  });
});

describe("serializeSettings", () => {
  it("writes every field in record order with the language, and window only when known", () => {
    const text = serializeSettings({ ...defaultSettings, theme: "dark" }, "ja");
    expect(text).toBe(
      '{"version":1,"locale":"ja","theme":"dark","hideEmptyDirs":true,"saveSession":true,"alwaysOnTop":false,"fontScale":1,"fullWidthBody":false}',
    );
    const withWindow = serializeSettings({ ...defaultSettings, window: { height: 4, width: 3, y: 2, x: 1 } }, "en");
    expect(Object.keys(JSON.parse(withWindow))).toEqual([
      "version",
      "locale",
      "theme",
      "hideEmptyDirs",
      "saveSession",
      "alwaysOnTop",
      "window",
      "fontScale",
      "fullWidthBody",
    ]);
    expect(withWindow).toContain('"window":{"x":1,"y":2,"width":3,"height":4}');
  });
});

describe("startupSettings", () => {
  it("takes the settings' language over the session's", () => {
    const result = startupSettings('{"version":1,"locale":"en"}', { locale: "ja" });
    expect(result).toMatchObject({ language: "en", saveNow: false, tellMenu: false });
  });

  it("falls back to the session's language without a settings record, and tells the menu", () => {
    expect(startupSettings(null, { locale: "ja" })).toMatchObject({ language: "ja", saveNow: true, tellMenu: true });
    expect(startupSettings('{"version":2}', { locale: "en" })).toMatchObject({ language: "en", saveNow: true, tellMenu: false });
  });

  it("stays in English for an unsupported code, also one stored in the settings", () => {
    expect(startupSettings('{"version":1,"locale":"fr"}', { locale: "ja" }).language).toBeNull();
    expect(startupSettings('{"version":1,"locale":"JA"}', null).language).toBeNull();
    expect(startupSettings('{"version":1}', { locale: "ja" }).language).toBe("ja");
    expect(startupSettings(null, null)).toMatchObject({ language: null, saveNow: true, tellMenu: false });
  });
});

describe("website", () => {
  it("adds the Japanese query only in Japanese and shows the address without its scheme", () => {
    expect(websiteUrl("https://sorvel.example.org/", "en")).toBe("https://sorvel.example.org/");
    expect(websiteUrl("https://sorvel.example.org/", "ja")).toBe("https://sorvel.example.org/?lang=ja");
    expect(websiteUrl("https://example.org/?p=1", "ja")).toBe("https://example.org/?p=1&lang=ja");
    expect(websiteLabel("https://sorvel.example.org/")).toBe("sorvel.example.org/");
  });
});
