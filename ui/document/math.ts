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

/** Typeset formulas kept for reuse, by mode and TeX; the oldest go first. */
const CACHE_LIMIT = 2000;
const typeset = new Map<string, HTMLElement>();

/** The typeset nodes of one formula: a copy of a kept one, or newly made (and kept). */
function typesetNodes(katex: Katex, tex: string, displayMode: boolean, doc: Document): Node[] {
  const key = `${displayMode ? "D" : "I"}${tex}`;
  let holder = typeset.get(key);
  if (holder) {
    // Used again: now the newest.
    typeset.delete(key);
  } else {
    holder = doc.createElement("span");
    katex.render(tex, holder, { ...OPTIONS, displayMode });
  }
  typeset.set(key, holder);
  if (typeset.size > CACHE_LIMIT) typeset.delete(typeset.keys().next().value!);
  return Array.from((holder.cloneNode(true) as Element).childNodes);
}

type Outcome = { nodes: Node[] } | { error: unknown };

function compute(element: Element, katex: Katex): Outcome {
  const tex = element.textContent ?? "";
  try {
    return { nodes: typesetNodes(katex, tex, element.classList.contains("sorvel-math-display"), element.ownerDocument) };
  } catch (error) {
    return { error };
  }
}

function apply(element: Element, outcome: Outcome, translate: Translate): void {
  if ("nodes" in outcome) element.replaceChildren(...outcome.nodes);
  else showError(element, element.textContent ?? "", outcome.error, translate);
  element.classList.add("sorvel-math-done");
}

/**
 * Typesets the math elements under `root` with the loaded typesetter, until
 * `deadline` (a `performance.now()` time) when one is given; a formula that
 * does not parse keeps its source, shown with the error. Works on a detached
 * fragment as well as on the shown document. A reload mostly reuses the
 * formulas typeset before. Returns how many are left to do.
 */
export function typesetMath(root: ParentNode, katex: Katex, translate: Translate, deadline = Infinity): number {
  const elements = Array.from(root.querySelectorAll(MATH));
  let done = 0;
  for (const element of elements) {
    if (performance.now() > deadline) break;
    apply(element, compute(element, katex), translate);
    done++;
  }
  return elements.length - done;
}

/**
 * Typesets what it can before `deadline` when the typesetter is already
 * loaded; answers whether math is left for `typesetMathInSlices`.
 */
export function typesetMathIfLoaded(root: ParentNode, translate: Translate, deadline: number): boolean {
  if (!loaded) return hasMath(root);
  return typesetMath(root, loaded, translate, deadline) > 0;
}

/** How long one slice of typesetting may hold the page before it yields. */
const SLICE_MS = 30;

/**
 * Loads the typesetter if need be and typesets what is left under `root`,
 * yielding between slices so the page stays responsive. Answers false when
 * cancelled before the end, having changed nothing.
 */
export async function typesetMathInSlices(root: ParentNode, translate: Translate, isCancelled: () => boolean): Promise<boolean> {
  const katex = await loadMath();
  const elements = Array.from(root.querySelectorAll(MATH));
  // Formulas are made aside, slice by slice, and put in all at once: a
  // document that changed between slices would be laid out again each time.
  const outcomes: Outcome[] = [];
  while (outcomes.length < elements.length) {
    if (isCancelled()) return false;
    const deadline = performance.now() + SLICE_MS;
    while (outcomes.length < elements.length && performance.now() <= deadline) {
      outcomes.push(compute(elements[outcomes.length]!, katex));
    }
    if (outcomes.length < elements.length) await new Promise((resolve) => setTimeout(resolve, 0));
  }
  if (isCancelled()) return false;
  elements.forEach((element, i) => apply(element, outcomes[i]!, translate));
  return true;
}
