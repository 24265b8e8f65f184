/**
 * The page's font stacks without the families this system lacks.
 *
 * The engine looks every family of a stack up again for each size, weight
 * and style the page uses, and a family the system does not have costs a
 * full font-matching pass each time before the engine moves on to the next
 * one. The stacks name fonts of three desktop systems, so on any one of them
 * most of the names ahead of the font finally used are missing: in WebKitGTK
 * that matching was the largest part of the page's start-up (measured with
 * bench/startup.mjs). Each family is looked up once here instead, and the
 * stacks are given without the missing ones. The fonts chosen stay the same:
 * a missing family was skipped anyway, and the families that are there keep
 * their order, for the characters the first of them lacks.
 */

/** The page's own text (style.css, `:root`). */
export const UI_STACK =
  'system-ui, -apple-system, "Segoe UI", "Noto Sans CJK JP", "Noto Sans JP", "Hiragino Sans", "Yu Gothic UI", "Meiryo", sans-serif';
/** Documents' text and code, as github-markdown-css names them in its custom properties. */
export const DOCUMENT_SANS_STACK =
  '-apple-system, BlinkMacSystemFont, "Segoe UI", "Noto Sans", Helvetica, Arial, sans-serif, "Apple Color Emoji", "Segoe UI Emoji"';
export const DOCUMENT_MONO_STACK = "ui-monospace, SFMono-Regular, SF Mono, Menlo, Consolas, Liberation Mono, monospace";

// Generic families that always give a font.
const ALWAYS_THERE = new Set(["serif", "sans-serif", "monospace", "cursive", "fantasy"]);

/** The families of a font-family value, as written (quotes kept). */
export function stackFamilies(stack: string): string[] {
  const families: string[] = [];
  let current = "";
  let quote: string | null = null;
  for (const char of stack) {
    if (quote) {
      if (char === quote) quote = null;
      current += char;
    } else if (char === '"' || char === "'") {
      quote = char;
      current += char;
    } else if (char === ",") {
      families.push(current.trim());
      current = "";
    } else current += char;
  }
  if (current.trim()) families.push(current.trim());
  return families;
}

/**
 * The stack without the families that `isThere` does not accept; generic
 * families, which always give a font, stay. The rest keep their order.
 */
export function presentStack(stack: string, isThere: (family: string) => boolean): string {
  return stackFamilies(stack)
    .filter((family) => ALWAYS_THERE.has(family.toLowerCase()) || isThere(family))
    .join(", ");
}

// Wide and narrow letters, so that two fonts hardly ever measure alike;
// Latin only, so that measuring never sends the engine looking for a
// fallback font.
const SAMPLE = "mmmmmmmmmmlli1WQ@#";

/**
 * Whether the engine finds a font for `family`: text set in it (falling
 * back to a generic family when it is missing) measures differently from
 * text in that generic family alone, for a serif and for a monospaced
 * fallback. A family that is there differs from at least one of them.
 */
export function canvasFontCheck(context: CanvasRenderingContext2D): (family: string) => boolean {
  const width = (font: string) => {
    context.font = font;
    return context.measureText(SAMPLE).width;
  };
  const serif = width("16px serif");
  const mono = width("16px monospace");
  return (family) => width(`16px ${family}, serif`) !== serif || width(`16px ${family}, monospace`) !== mono;
}

/** Whether the page runs in the Linux web view, the one engine measured to gain from this. */
export function wantsPresentStacks(userAgent: string): boolean {
  return /\bLinux\b/.test(userAgent) && !/\bAndroid\b/.test(userAgent);
}

/**
 * Puts the trimmed stacks in place before the first render: the page's own
 * font on the root element, the documents' in the custom properties
 * github-markdown-css reads. Does nothing where the engine does not gain
 * from it or a canvas cannot measure text.
 */
export function installPresentStacks(doc: Document = document): void {
  if (!wantsPresentStacks(doc.defaultView?.navigator.userAgent ?? "")) return;
  const context = doc.createElement("canvas").getContext("2d");
  if (!context) return;
  const check = canvasFontCheck(context);
  const known = new Map<string, boolean>();
  const isThere = (family: string) => {
    if (!known.has(family)) known.set(family, check(family));
    return known.get(family)!;
  };
  const style = doc.createElement("style");
  style.dataset.sorvel = "font-stacks";
  style.textContent =
    `:root { font-family: ${presentStack(UI_STACK, isThere)}; }\n` +
    `:root .markdown-body { --fontStack-sansSerif: ${presentStack(DOCUMENT_SANS_STACK, isThere)}; ` +
    `--fontStack-monospace: ${presentStack(DOCUMENT_MONO_STACK, isThere)}; }\n`;
  doc.head.append(style);
}
