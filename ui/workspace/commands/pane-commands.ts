/**
 * The commands that act on the focused pane's rendered document through the
 * DOM: select all, copy as Markdown and print. They know nothing of React;
 * the frame tells them which pane is focused, where each pane's document is
 * and what its source text is.
 */

import { renderPrintDiagrams } from "../../document/diagrams";
import { sourceForSelection } from "../../document/source-selection";

export type PaneName = "main" | "right";

/** The rendered document element of every pane carries this class. */
export const DOCUMENT_CLASS = "markdown-body";

/** The pane containers; the print rules hide the other one. */
export const paneClass = (pane: PaneName) => `pane-${pane}`;

export interface PaneAccess {
  focusedPane: PaneName;
  /** The pane's rendered document element, or null when the pane shows nothing. */
  documentOf(pane: PaneName): HTMLElement | null;
  /** The Markdown source of the pane's document, or null when it shows nothing. */
  sourceOf(pane: PaneName): string | null;
}

const TEXT_INPUT_TYPES = new Set(["text", "search", "url", "email", "password", "tel", ""]);

/** Whether an element is a text box or text area, whose own text editing keys must stay its own. */
export function isTextBox(element: Element | null): element is HTMLInputElement | HTMLTextAreaElement | HTMLElement {
  if (element === null) return false;
  if (element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(element.type.toLowerCase());
  return element instanceof HTMLElement && element.isContentEditable;
}

/** The element with the keyboard focus, looking through nothing but the page itself. */
function focusedElement(doc: Document): Element | null {
  const active = doc.activeElement;
  return active === doc.body ? null : active;
}

function selectContents(doc: Document, element: Element): void {
  const selection = doc.getSelection();
  if (selection === null) return;
  const range = doc.createRange();
  range.selectNodeContents(element);
  selection.removeAllRanges();
  selection.addRange(range);
}

/**
 * Select all: the whole text of a focused text box, else the whole rendered
 * document of the focused pane. With no document there, nothing.
 */
export function selectAllInPane(panes: PaneAccess, doc: Document = document): void {
  const active = focusedElement(doc);
  if (isTextBox(active)) {
    if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) active.select();
    else selectContents(doc, active);
    return;
  }
  const body = panes.documentOf(panes.focusedPane);
  if (body !== null) selectContents(doc, body);
}

/** The selected text of a text box; empty when nothing is selected. */
function textBoxSelection(element: HTMLElement, doc: Document): string {
  if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) {
    const { selectionStart, selectionEnd, value } = element;
    if (selectionStart === null || selectionEnd === null) return "";
    return value.slice(selectionStart, selectionEnd);
  }
  return doc.getSelection()?.toString() ?? "";
}

/**
 * What copy as Markdown puts on the clipboard, or null for nothing: a focused
 * text box's selection; else the Markdown source behind the window's
 * selection, whole source lines of every block it touches; else (no
 * selection, or one outside every document) the focused pane's whole file.
 */
export function markdownToCopy(panes: PaneAccess, doc: Document = document): string | null {
  const active = focusedElement(doc);
  if (isTextBox(active)) {
    const selected = textBoxSelection(active, doc);
    return selected === "" ? null : selected;
  }
  const whole = panes.sourceOf(panes.focusedPane);
  const selection = doc.getSelection();
  const selectedText = selection?.toString() ?? "";
  if (selection === null || selection.rangeCount === 0 || selectedText === "") return whole;
  const range = selection.getRangeAt(0);
  const ancestor = range.commonAncestorContainer;
  const start = ancestor instanceof Element ? ancestor : ancestor.parentElement;
  const body = start?.closest(`.${DOCUMENT_CLASS}`) ?? null;
  if (!(body instanceof HTMLElement)) return whole;
  const pane: PaneName = panes.documentOf("right") === body ? "right" : "main";
  const source = panes.sourceOf(pane);
  if (source === null) return whole;
  return sourceForSelection(body, source, range, selectedText);
}

/** Puts the print class of the pane on the body, removing the other one; it stays after printing. */
export function markPrintedPane(pane: PaneName, body: HTMLElement = document.body): void {
  body.classList.toggle("print-right", pane === "right");
  body.classList.toggle("print-main", pane !== "right");
}

export interface PrintDeps {
  /** Asks the host for its print dialog (`print_webview`). */
  print(): Promise<unknown>;
  /** Prepares the drawings' paper copies; its failures do not stop printing. */
  printDiagrams?(documentElement: HTMLElement): Promise<void>;
  printFailed(error: unknown): void;
}

/**
 * Prints the focused pane's document alone: the class on the body hides the
 * other pane in print, the drawings get their paper copies, then the host
 * opens its print dialog. An empty pane prints nothing.
 */
export async function printFocusedPane(panes: PaneAccess, deps: PrintDeps, doc: Document = document): Promise<void> {
  const pane = panes.focusedPane;
  const body = panes.documentOf(pane);
  if (body === null) return;
  markPrintedPane(pane, doc.body);
  try {
    await (deps.printDiagrams ?? renderPrintDiagrams)(body);
  } catch {
    // The screen drawings are printed as they are.
  }
  try {
    await deps.print();
  } catch (error) {
    deps.printFailed(error);
  }
}
