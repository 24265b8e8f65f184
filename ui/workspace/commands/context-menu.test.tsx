import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { ContextMenu } from "./context-menu";
import { fileMenu, type MenuActions } from "./context-menus";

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

const translate = (key: string) => key;

function actions(log: string[]): MenuActions {
  const record = (name: string) => (arg: string) => void log.push(`${name} ${arg}`);
  return {
    removeRoot: record("removeRoot"),
    reveal: record("reveal"),
    copyPath: record("copyPath"),
    openRight: record("openRight"),
    keepOpen: record("keepOpen"),
    openInEditor: record("openInEditor"),
    removeFromList: record("removeFromList"),
    openInBrowser: record("openInBrowser"),
    copyUrl: record("copyUrl"),
  };
}

function open(log: string[], onClose = vi.fn(() => void log.push("close"))) {
  const items = fileMenu("/w/a.md", "open", actions(log), translate as never);
  act(() => root.render(<ContextMenu menu={{ x: 10, y: 10, items }} onClose={onClose} />));
  return onClose;
}

describe("ContextMenu", () => {
  it("lists the file menu's items, the list's own item last, and closes before running one", () => {
    const log: string[] = [];
    open(log);
    const buttons = Array.from(host.querySelectorAll("button"));
    expect(buttons.map((b) => b.textContent)).toEqual([
      "openRight",
      "menuKeepOpen",
      "openInEditor",
      "revealInFinder",
      "copyPath",
      "menuCloseFromList",
    ]);
    act(() => buttons[1]!.click());
    expect(log).toEqual(["close", "keepOpen /w/a.md"]);
  });

  it("closes on a press outside and on a context-menu gesture outside, not on a press inside", () => {
    const log: string[] = [];
    const onClose = open(log);
    host.querySelector("button")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(onClose).not.toHaveBeenCalled();
    document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    document.body.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true }));
    window.dispatchEvent(new Event("blur"));
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it("takes Escape before the page's other handlers", () => {
    const log: string[] = [];
    const onClose = open(log);
    const later = vi.fn();
    window.addEventListener("keydown", later);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    window.removeEventListener("keydown", later);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(later).not.toHaveBeenCalled();
  });
});
