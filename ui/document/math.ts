import type { KatexOptions } from "katex";

import type { Translate } from "./translate";

type Katex = typeof import("katex").default;

/** Elements that the converter marked as math: their TeX is their text. */
const MATH = ".sorvel-math:not(.sorvel-math-done)";

/**
 * Typesetter settings: nothing from a document may link, load, name classes
 * or style (trust is off, so \href, \url, \includegraphics, \htmlClass and
 * their kin are refused), and expansion is bounded. Sizes are capped; the
 * negative ones that KaTeX does not cap are clipped by the style sheet,
 * which keeps every formula inside its own box.
 */
const OPTIONS: KatexOptions = {
  throwOnError: true,
  trust: false,
  strict: "ignore",
  maxSize: 20,
  maxExpand: 1000,
  output: "htmlAndMathml",
};

let loading: Promise<Katex> | null = null;
let loaded: Katex | null = null;

/** The typesetter, loaded on first need; later calls share the load. */
export function loadMath(): Promise<Katex> {
  loading ??= import("./katex-loader").then((module) => (loaded = module.default));
  return loading;
}

export function hasMath(root: ParentNode): boolean {
  return root.querySelector(MATH) !== null;
}

function showError(element: Element, tex: string, error: unknown, translate: Translate): void {
  const doc = element.ownerDocument;
  const message = translate("mathError", { error: error instanceof Error ? error.message : String(error) });
  element.classList.add("sorvel-math-error");
  if (element.classList.contains("sorvel-math-display")) {
    const line = doc.createElement("span");
    line.className = "sorvel-math-error-message";
    line.textContent = message;
    const source = doc.createElement("code");
    source.textContent = tex;
    element.replaceChildren(line, source);
  } else {
    element.setAttribute("title", message);
    element.textContent = `$${tex}$`;
  }
}

/**
 * Typesets every math element under `root` with the loaded typesetter; a
 * formula that does not parse keeps its source, shown with the error. Works
 * on a detached fragment as well as on the shown document. Returns how many
 * elements were handled.
 */
export function typesetMath(root: ParentNode, katex: Katex, translate: Translate): number {
  const elements = Array.from(root.querySelectorAll(MATH));
  for (const element of elements) {
    const tex = element.textContent ?? "";
    const displayMode = element.classList.contains("sorvel-math-display");
    try {
      const holder = element.ownerDocument.createElement("span");
      katex.render(tex, holder, { ...OPTIONS, displayMode });
      element.replaceChildren(...holder.childNodes);
    } catch (error) {
      showError(element, tex, error, translate);
    }
    element.classList.add("sorvel-math-done");
  }
  return elements.length;
}

/** Typesets now when the typesetter is already loaded; false when it is not. */
export function typesetMathIfLoaded(root: ParentNode, translate: Translate): boolean {
  if (!loaded) return false;
  typesetMath(root, loaded, translate);
  return true;
}
