import { createIcon } from "./diagram-icons";

import "./diagrams.css";

/** Texts of the diagram pass and the buttons, looked up by the owner's `translate`. */
export type DiagramMessageKey = "mermaidError" | "mermaidTruncated";
export type DiagramTranslate = (key: DiagramMessageKey, params?: Record<string, string>) => string;

/** Most diagrams drawn per document; the rest stay code and a notice says so. */
export const MAX_DIAGRAMS = 50;
/** How long a copy button shows its check mark. */
export const COPIED_MS = 1200;

/** The three calls this page makes of Mermaid. */
export interface DiagramLibrary {
  initialize(config: { startOnLoad: false; securityLevel: "strict"; theme: "dark" | "default" }): void;
  render(id: string, text: string): Promise<{ svg: string }>;
}

export type LoadDiagramLibrary = () => Promise<DiagramLibrary>;

let loading: Promise<DiagramLibrary> | null = null;

/**
 * Mermaid is large and most documents have no diagram, so it is fetched the
 * first time one is needed, as its own chunks. The first load is kept, failed
 * or not: a library that could not load will not load on a second try either,
 * and every later document reports the same failure.
 */
export function loadMermaid(): Promise<DiagramLibrary> {
  loading ??= import("mermaid").then((module) => module.default as unknown as DiagramLibrary);
  return loading;
}

// One counter for the whole page: Mermaid keys its scratch elements on the
// id, so two drawings, even of two panes, must never share one.
let renderCounter = 0;
const nextId = (prefix: string) => `${prefix}${renderCounter++}`;

function prefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
}

/** Mermaid draws in a scratch element on the page; a failed drawing can leave it (or its error picture) behind. */
function removeLeftovers(id: string): void {
  document.getElementById(id)?.remove();
  document.getElementById(`d${id}`)?.remove();
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return String(error);
}

function firstLine(text: string): string {
  const end = text.indexOf("\n");
  return end < 0 ? text : text.slice(0, end);
}

function errorBlock(message: string): HTMLDivElement {
  const div = document.createElement("div");
  div.className = "sorvel-mermaid-error";
  div.textContent = message;
  return div;
}

/** The `code.language-mermaid` elements that sit directly in a `pre`, in document order. */
export function diagramBlocks(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>("pre > code.language-mermaid"));
}

/** Whether the document holds anything for the diagram pass to draw. */
export function hasDiagramBlocks(root: ParentNode): boolean {
  return root.querySelector("pre > code.language-mermaid") !== null;
}

export interface DiagramPassOptions {
  /** True once a newer render pass has replaced the document (or the pane is gone). */
  isCancelled(): boolean;
  translate: DiagramTranslate;
  /** The colour scheme; read from the web view when not given. */
  dark?: boolean;
  /** Where the library comes from; `loadMermaid` unless a test hands in another. */
  load?: LoadDiagramLibrary;
}

/**
 * Replaces the document's Mermaid code blocks by their drawings, one at a
 * time in document order. Answers whether at least one was drawn. Rejects
 * only when the library cannot be loaded; a diagram that fails leaves its
 * code in place under a one-line message.
 */
export async function renderDiagrams(documentElement: HTMLElement, options: DiagramPassOptions): Promise<boolean> {
  const { isCancelled, translate } = options;
  const blocks = diagramBlocks(documentElement);
  if (blocks.length === 0) return false;

  const library = await (options.load ?? loadMermaid)();
  if (isCancelled()) return false;
  const dark = options.dark ?? prefersDark();
  library.initialize({ startOnLoad: false, securityLevel: "strict", theme: dark ? "dark" : "default" });

  let drawn = false;
  for (const code of blocks.slice(0, MAX_DIAGRAMS)) {
    if (isCancelled()) return drawn;
    const pre = code.parentElement;
    if (!pre || pre.tagName !== "PRE" || !documentElement.contains(pre)) continue;
    const source = code.textContent ?? "";
    const id = nextId("sorvel-mermaid-");
    let svg: string;
    try {
      ({ svg } = await library.render(id, source));
    } catch (error) {
      removeLeftovers(id);
      if (isCancelled() || !documentElement.contains(pre)) return drawn;
      const before = pre.previousElementSibling;
      if (!before?.classList.contains("sorvel-mermaid-error")) {
        pre.before(errorBlock(translate("mermaidError", { error: firstLine(errorText(error)) })));
      }
      continue;
    }
    if (isCancelled() || !documentElement.contains(pre)) return drawn;
    const diagram = document.createElement("div");
    diagram.className = "sorvel-mermaid";
    diagram.setAttribute("data-src", source);
    for (const name of ["data-source-line", "data-source-line-end"]) {
      const value = code.getAttribute(name);
      if (value !== null) diagram.setAttribute(name, value);
    }
    // Mermaid's "strict" level has already passed the drawing through
    // DOMPurify, and the page's policy refuses inline script besides.
    diagram.innerHTML = svg;
    pre.replaceWith(diagram);
    drawn = true;
  }

  if (blocks.length > MAX_DIAGRAMS && !isCancelled()) {
    documentElement.append(errorBlock(translate("mermaidTruncated", { count: String(MAX_DIAGRAMS) })));
  }
  return drawn;
}

/** The drawn diagrams of a document, without their print copies. */
function screenDiagrams(root: ParentNode): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(".sorvel-mermaid:not(.sorvel-mermaid-print)"));
}

export interface PrintDiagramOptions {
  dark?: boolean;
  load?: LoadDiagramLibrary;
}

/**
 * Paper is white: in the dark scheme every diagram gets a light-theme twin
 * right after it, which only print shows. In the light scheme the diagrams on
 * screen already suit paper. A twin that fails to draw is skipped; the screen
 * drawing is then printed as it is.
 */
export async function renderPrintDiagrams(documentElement: HTMLElement, options: PrintDiagramOptions = {}): Promise<void> {
  if (!(options.dark ?? prefersDark())) return;
  const diagrams = screenDiagrams(documentElement).filter(
    (diagram) => !diagram.classList.contains("sorvel-mermaid-screen") && (diagram.getAttribute("data-src") ?? "") !== "",
  );
  if (diagrams.length === 0) return;
  const library = await (options.load ?? loadMermaid)();
  // Left in the light theme on purpose: the next diagram pass sets its own.
  library.initialize({ startOnLoad: false, securityLevel: "strict", theme: "default" });
  for (const diagram of diagrams) {
    if (!documentElement.contains(diagram)) continue;
    const id = nextId("sorvel-mermaid-print-");
    let svg: string;
    try {
      ({ svg } = await library.render(id, diagram.getAttribute("data-src") ?? ""));
    } catch {
      removeLeftovers(id);
      continue;
    }
    if (!documentElement.contains(diagram)) return;
    const copy = document.createElement("div");
    copy.className = "sorvel-mermaid sorvel-mermaid-print";
    copy.innerHTML = svg;
    diagram.classList.add("sorvel-mermaid-screen");
    diagram.after(copy);
  }
}

function hasDirectChild(host: Element, className: string): boolean {
  return Array.from(host.children).some((child) => child.classList.contains(className));
}

function positionForButtons(host: HTMLElement): void {
  if (getComputedStyle(host).position === "static") host.style.position = "relative";
}

/** A button in the corner of a code block or drawing; `host` becomes its positioning box. */
function cornerButton(host: HTMLElement, className: string, label: string, icon: Parameters<typeof createIcon>[0]) {
  positionForButtons(host);
  const button = document.createElement("button");
  button.type = "button";
  button.className = className;
  button.setAttribute("aria-label", label);
  button.title = label;
  button.append(createIcon(icon));
  return button;
}

function stopAtButton(event: Event): void {
  // The document's own click handling would open the lightbox or follow a link.
  event.preventDefault();
  event.stopPropagation();
}

function addCopyButton(
  host: HTMLElement,
  label: string,
  text: () => string,
  copy: (text: string) => Promise<void>,
  onFailure: (error: unknown) => void,
): void {
  if (hasDirectChild(host, "sorvel-copy-btn")) return;
  const button = cornerButton(host, "sorvel-copy-btn", label, "copy");
  let reset: ReturnType<typeof setTimeout> | undefined;
  button.addEventListener("click", (event) => {
    stopAtButton(event);
    copy(text()).then(
      () => {
        // A second copy within the shown time restarts it.
        clearTimeout(reset);
        button.replaceChildren(createIcon("check"));
        button.classList.add("copied");
        reset = setTimeout(() => {
          button.replaceChildren(createIcon("copy"));
          button.classList.remove("copied");
        }, COPIED_MS);
      },
      (error: unknown) => onFailure(error),
    );
  });
  host.append(button);
}

/**
 * Copy buttons in the corner of every code block (its text as it is at the
 * click, so find highlights never come along) and every diagram (its source,
 * not its drawing). Adding them again is harmless: a host keeps its button.
 */
export function addCopyButtons(
  documentElement: ParentNode,
  label: string,
  copy: (text: string) => Promise<void>,
  onFailure: (error: unknown) => void,
): void {
  for (const pre of Array.from(documentElement.querySelectorAll<HTMLElement>("pre"))) {
    if (pre.classList.contains("sorvel-plain")) continue;
    const code = Array.from(pre.children).find((child) => child.tagName === "CODE");
    if (!code) continue;
    // What the reader sees, not text an author hid in the block.
    addCopyButton(pre, label, () => (code as HTMLElement).innerText ?? code.textContent ?? "", copy, onFailure);
  }
  for (const diagram of screenDiagrams(documentElement)) {
    const source = diagram.getAttribute("data-src");
    if (source === null) continue;
    addCopyButton(diagram, label, () => source, copy, onFailure);
  }
}

/** The markup the lightbox shows for a diagram: its drawing, when it has one. */
export function diagramMarkup(diagram: Element): string | null {
  const svg = Array.from(diagram.children).find((child) => child.localName === "svg");
  return svg ? svg.outerHTML : null;
}

/**
 * A zoom button beside each diagram's copy button. `onZoomFigure` receives
 * the diagram's drawing as markup; a diagram without one opens nothing.
 */
export function addZoomButtons(
  documentElement: ParentNode,
  label: string,
  onZoomFigure: (svgMarkup: string) => void,
): void {
  for (const diagram of screenDiagrams(documentElement)) {
    if (hasDirectChild(diagram, "sorvel-zoom-btn")) continue;
    const button = cornerButton(diagram, "sorvel-copy-btn sorvel-zoom-btn", label, "zoom");
    button.addEventListener("click", (event) => {
      stopAtButton(event);
      const markup = diagramMarkup(diagram);
      if (markup !== null) onZoomFigure(markup);
    });
    diagram.append(button);
  }
}
