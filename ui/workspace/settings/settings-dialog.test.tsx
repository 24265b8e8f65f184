import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { translate } from "../i18n";
import { SettingsDialog, type SettingsDialogProps } from "./settings-dialog";
import { defaultSettings } from "./settings-record";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function show(overrides: Partial<SettingsDialogProps> = {}) {
  const props: SettingsDialogProps = {
    settings: { ...defaultSettings, theme: "dark" },
    language: "en",
    version: "1.2.3",
    website: "https://sorvel.example.org/",
    translate,
    onLanguageChange: vi.fn(),
    onThemeChange: vi.fn(),
    onHideEmptyDirsChange: vi.fn(),
    onFullWidthBodyChange: vi.fn(),
    onSaveSessionChange: vi.fn(),
    onOpenWebsite: vi.fn(),
    onClose: vi.fn(),
    ...overrides,
  };
  act(() => root.render(<SettingsDialog {...props} />));
  return props;
}

describe("SettingsDialog", () => {
  it("is a labelled modal with the theme as a radio group and the about block", () => {
    show();
    const dialog = host.querySelector('[role="dialog"]')!;
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.getElementById(dialog.getAttribute("aria-labelledby")!)?.textContent).toBe("Settings");
    const group = host.querySelector('[role="radiogroup"]')!;
    expect(document.getElementById(group.getAttribute("aria-labelledby")!)?.textContent).toBe("Appearance");
    const radios = Array.from(group.querySelectorAll('[role="radio"]'));
    expect(radios.map((r) => [r.textContent, r.getAttribute("aria-checked")])).toEqual([
      ["Light", "false"],
      ["Dark", "true"],
      ["Auto", "false"],
    ]);
    expect(Array.from(host.querySelectorAll("option")).map((o) => o.textContent)).toEqual(["English", "日本語"]);
    expect(host.querySelector(".settings-about-version")?.textContent).toBe("Sorvel 1.2.3");
    expect(host.querySelector(".settings-website")?.textContent).toBe("sorvel.example.org/");
  });

  it("changes at once: theme by click and by arrow key, checkboxes, the website button", () => {
    const props = show();
    act(() => host.querySelector<HTMLButtonElement>('[data-theme="light"]')!.click());
    expect(props.onThemeChange).toHaveBeenLastCalledWith("light");
    act(() => {
      host.querySelector('[role="radiogroup"]')!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    });
    expect(props.onThemeChange).toHaveBeenLastCalledWith("auto");
    const boxes = host.querySelectorAll<HTMLInputElement>('input[type="checkbox"]');
    act(() => boxes[2]!.click());
    expect(props.onSaveSessionChange).toHaveBeenCalledWith(false);
    act(() => boxes[1]!.click());
    expect(props.onFullWidthBodyChange).toHaveBeenCalledWith(true);
    act(() => host.querySelector<HTMLButtonElement>(".settings-website")!.click());
    expect(props.onOpenWebsite).toHaveBeenCalled();
  });

  it("keeps Tab inside the dialog", () => {
    show();
    const controls = Array.from(host.querySelectorAll<HTMLElement>('button:not([tabindex="-1"]), select, input'));
    controls.at(-1)!.focus();
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true }));
    expect(document.activeElement).toBe(controls[0]);
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", shiftKey: true, bubbles: true, cancelable: true }));
    expect(document.activeElement).toBe(controls.at(-1));
  });

  it("shows only the name while the version is unknown", () => {
    show({ version: "" });
    expect(host.querySelector(".settings-about-version")?.textContent).toBe("Sorvel");
  });

  it("closes on Escape, which goes no further, and on a press on the backdrop only", () => {
    const props = show();
    const later = vi.fn();
    window.addEventListener("keydown", later);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    window.removeEventListener("keydown", later);
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(later).not.toHaveBeenCalled();
    act(() => host.querySelector(".settings-panel")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(props.onClose).toHaveBeenCalledTimes(1);
    act(() => host.querySelector(".settings-backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });
});
