import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { setCurrentLanguage } from "../i18n";
import { startupSettings } from "./settings-record";
import { type SettingsControl, useSettings } from "./use-settings";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
/** Every record handed to save_settings, parsed. */
let saved: Record<string, unknown>[];

beforeEach(() => {
  saved = [];
  vi.stubGlobal("webkit", {
    messageHandlers: {
      sorvel: {
        postMessage: async (message: string) => {
          const { cmd, args } = JSON.parse(message);
          if (cmd === "save_settings") saved.push(JSON.parse(args.data));
          return JSON.stringify({ ok: true, value: null });
        },
      },
      sorvelPlatform: { postMessage: async () => JSON.stringify({ ok: true, value: null }) },
    },
  });
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.unstubAllGlobals();
  setCurrentLanguage("en");
});

let control: SettingsControl;
function Probe(props: { started: boolean }) {
  control = useSettings(props.started);
  return null;
}
const render = (started: boolean) => act(() => root.render(<Probe started={started} />));
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

const STORED = JSON.stringify({ version: 1, locale: "ja", theme: "dark", hideEmptyDirs: true, saveSession: false, alwaysOnTop: false, fontScale: 1.25, fullWidthBody: true });

describe("useSettings before the stored settings are in", () => {
  it("makes an early change again over the stored settings instead of saving the defaults over them", async () => {
    render(false);
    act(() => control.changeFontScale(1.5));
    act(() => control.changeTheme("light"));
    await settle();
    expect(saved).toEqual([]);
    // The change shows at once.
    expect(control.settings.fontScale).toBe(1.5);

    act(() => control.applyStartup(startupSettings(STORED, null)));
    render(true);
    await settle();
    expect(saved).toEqual([
      { version: 1, locale: "ja", theme: "light", hideEmptyDirs: true, saveSession: false, alwaysOnTop: false, fontScale: 1.5, fullWidthBody: true },
    ]);
    expect(control.settings).toMatchObject({ theme: "light", fontScale: 1.5, hideEmptyDirs: true });
    expect(control.language).toBe("ja");

    // From then on every change is saved at once.
    act(() => control.changeFullWidthBody(false));
    await settle();
    expect(saved).toHaveLength(2);
    expect(saved[1]).toMatchObject({ theme: "light", fontScale: 1.5, fullWidthBody: false, locale: "ja" });
  });

  it("keeps a language chosen early over the stored one", async () => {
    render(false);
    act(() => control.changeLanguage("en"));
    act(() => control.applyStartup(startupSettings(STORED, null)));
    await settle();
    expect(control.language).toBe("en");
    expect(saved).toEqual([expect.objectContaining({ locale: "en", theme: "dark", fontScale: 1.25 })]);
  });

  it.each([
    ["nothing was changed: nothing saved", false, []],
    ["a change was made: saved", true, [expect.objectContaining({ fontScale: 1.5, theme: "auto" })]],
  ])("when the stored settings could not be read, at the end of start-up: %s", async (_, change, expected) => {
    render(false);
    if (change) act(() => control.changeFontScale(1.5));
    // The restore failed to read the settings: start-up ends without them.
    render(true);
    await settle();
    expect(saved).toEqual(expected);
  });

  it("saves the stored settings back only when there was no record", async () => {
    render(false);
    act(() => control.applyStartup(startupSettings(STORED, null)));
    await settle();
    expect(saved).toEqual([]);
    act(() => control.applyStartup(startupSettings(null, null)));
    await settle();
    expect(saved).toHaveLength(1);
  });
});
