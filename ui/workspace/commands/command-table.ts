/**
 * The workspace's named commands and the two ways the user reaches them
 * besides the tools: the native menu, whose choices arrive as menu ids, and
 * the keyboard shortcuts and extra mouse buttons the page catches itself.
 *
 * Pure module: tables and lookups only; `app.tsx` maps each command to the
 * function that carries it out.
 */

export type CommandName =
  | "pickFolder"
  | "toggleSidebar"
  | "toggleRightPane"
  | "toggleOutline"
  | "selectAllInPane"
  | "closeFocusedFile"
  | "openWebsite"
  | "zoomIn"
  | "zoomOut"
  | "actualSize"
  | "printFocusedPane"
  | "copyMarkdownSelectionOrFile"
  | "historyBack"
  | "historyForward";

/** The native menu's ids that the host forwards to the page. */
export const menuCommands: Readonly<Record<string, CommandName>> = Object.freeze({
  "add-folder": "pickFolder",
  "toggle-sidebar": "toggleSidebar",
  "toggle-right-pane": "toggleRightPane",
  "toggle-outline": "toggleOutline",
  "select-all": "selectAllInPane",
  "close-file": "closeFocusedFile",
  "help-website": "openWebsite",
  "zoom-in": "zoomIn",
  "zoom-out": "zoomOut",
  "actual-size": "actualSize",
  print: "printFocusedPane",
  "copy-markdown": "copyMarkdownSelectionOrFile",
});

/** The command of a menu id; null for an id the page does not know. */
export function commandForMenuId(id: unknown): CommandName | null {
  return typeof id === "string" && Object.hasOwn(menuCommands, id) ? menuCommands[id]! : null;
}

/** The parts of a key press a shortcut depends on; a `KeyboardEvent` is one. */
export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface ShortcutContext {
  mac: boolean;
  /** The press comes from a text box or text area, whose own select-all stays. */
  inTextBox: boolean;
}

/**
 * The command of a key press, or null when the page leaves it alone. Ctrl and
 * Cmd count the same on every platform; letters match in either case. A
 * press with Alt is never a shortcut.
 */
export function commandForKey(press: KeyPress, context: ShortcutContext): CommandName | null {
  // Ctrl with Alt is AltGr on some keyboards, which types "[", "]" and the like.
  if ((!press.ctrlKey && !press.metaKey) || press.altKey) return null;
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  switch (key) {
    case "[":
      return "historyBack";
    case "]":
      return "historyForward";
    case "b":
      return "toggleSidebar";
    case "a":
      return context.inTextBox ? null : "selectAllInPane";
    case "c":
      return press.shiftKey ? "copyMarkdownSelectionOrFile" : null;
    case "w":
      return press.shiftKey ? null : "closeFocusedFile";
    case "o":
      return context.mac ? null : "pickFolder";
    case "=":
    case "+":
      return "zoomIn";
    case "-":
      return "zoomOut";
    case "0":
      return "actualSize";
    default:
      return null;
  }
}

/** The command of a released mouse button: the fourth steps back, the fifth forward. */
export function commandForMouseButton(button: number): CommandName | null {
  if (button === 3) return "historyBack";
  if (button === 4) return "historyForward";
  return null;
}
