import { useEffect, useRef } from "react";

import { listen } from "../../host";
import { isMac } from "../i18n";
import { type CommandName, commandForKey, commandForMenuId, commandForMouseButton } from "./command-table";
import { type PaneName, isTextBox } from "./pane-commands";
import { readingKeyTarget } from "./reading-keys";

import "./document-focus.css";

export type CommandHandlers = Record<CommandName, () => void>;

/** The scroll container of a pane's document. */
export function paneScroller(pane: PaneName, doc: Document = document): HTMLElement | null {
  return doc.querySelector<HTMLElement>(`.pane-${pane} .markdown-scroller`);
}

/** Elements whose own keys the reading keys must not take. */
const OWN_KEYS = 'select, [role="radiogroup"], [role="menu"], [role="listbox"], [role="tree"], [role="dialog"], [contenteditable="true"]';
const ACTIVATES_ON_SPACE = 'button, a[href], summary, input, [role="button"]';

/**
 * Whether a reading key pressed with this target should scroll the focused
 * pane: from the page itself or from a pane, never from something that uses
 * the key for itself, and never while a layer (the lightbox, the settings) is on top.
 */
function readingKeyApplies(event: KeyboardEvent, doc: Document): boolean {
  const target = event.target instanceof Element ? event.target : null;
  if (doc.querySelector(".figure-lightbox, .settings-backdrop") !== null) return false;
  if (target === null || target === doc.body || target === doc.documentElement) return true;
  if (isTextBox(target) || target.closest(OWN_KEYS) !== null) return false;
  if (event.key === " " && target.closest(ACTIVATES_ON_SPACE) !== null) return false;
  // The sidebar's rows may move with the arrows; the page keys still read on.
  if (event.key.startsWith("Arrow") && target.closest(".sidebar") !== null) return false;
  return true;
}

/** Runs the command of a native menu id; answers false for an id the page does not know. */
export function runMenuCommand(id: string, handlers: CommandHandlers): boolean {
  const command = commandForMenuId(id);
  if (command === null) return false;
  handlers[command]();
  return true;
}

/**
 * Wires the workspace's commands to the keyboard shortcuts (with the reading
 * keys, which scroll the focused pane) and the fourth and fifth mouse buttons,
 * for the life of the caller. The menu's ids come through the frame's menu
 * hook (`runMenuCommand`). Handlers and the focused pane are read when an
 * event arrives.
 */
export function useCommands(handlers: CommandHandlers, focusedPane: () => PaneName): void {
  const latest = useRef({ handlers, focusedPane });
  latest.current = { handlers, focusedPane };

  useEffect(() => {
    const run = (command: CommandName | null) => {
      if (command !== null) latest.current.handlers[command]();
    };

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing) return;
      const active = document.activeElement;
      const command = commandForKey(event, { mac: isMac, inTextBox: isTextBox(active) });
      if (command !== null) {
        event.preventDefault();
        run(command);
        return;
      }
      if (!readingKeyApplies(event, document)) return;
      const scroller = paneScroller(latest.current.focusedPane());
      if (scroller === null) return;
      const target = readingKeyTarget(event, scroller);
      if (target === null) return;
      event.preventDefault();
      scroller.scrollTo({ top: target.top, left: target.left, behavior: "instant" });
    };

    // The extra buttons act on release; their press must not reach the web view's own history.
    const onMouseDown = (event: MouseEvent) => {
      if (commandForMouseButton(event.button) !== null) event.preventDefault();
    };
    const onMouseUp = (event: MouseEvent) => {
      const command = commandForMouseButton(event.button);
      if (command === null) return;
      event.preventDefault();
      run(command);
    };

    // Where the engine does not report the two buttons, the host does.
    const stopHistoryButtons = listen("mouse://history", (which) =>
      run(which === "back" ? "historyBack" : which === "forward" ? "historyForward" : null),
    );

    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("mousedown", onMouseDown);
    window.addEventListener("mouseup", onMouseUp);
    return () => {
      stopHistoryButtons();
      window.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("mousedown", onMouseDown);
      window.removeEventListener("mouseup", onMouseUp);
    };
  }, []);
}

/**
 * Puts the keyboard focus into the main pane's document the first time one is
 * shown, unless the user has already put it somewhere, so the reading keys and
 * the engine's own scrolling work without a click first.
 */
export function useInitialDocumentFocus(mainPath: string | null): void {
  const done = useRef(false);
  useEffect(() => {
    if (done.current || mainPath === null) return;
    const scroller = paneScroller("main");
    if (scroller === null) return;
    done.current = true;
    const active = document.activeElement;
    if (active !== null && active !== document.body && active !== document.documentElement) return;
    if (!scroller.hasAttribute("tabindex")) scroller.tabIndex = -1;
    scroller.focus({ preventScroll: true });
  }, [mainPath]);
}
