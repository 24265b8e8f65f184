/**
 * Measures the width that classic (non-overlay) scrollbars take from a
 * scrolling box, and publishes it as `--sorvel-scrollbar-reserved` on the
 * document element. Layouts use it to keep the same gap at the right edge
 * whether the platform draws scrollbars beside the content or over it.
 */

export const SCROLLBAR_RESERVED_VAR = "--sorvel-scrollbar-reserved";

const PROBE_STYLE: Partial<CSSStyleDeclaration> = {
  position: "fixed",
  top: "0",
  left: "0",
  width: "100px",
  height: "100px",
  boxSizing: "content-box",
  overflow: "scroll",
  visibility: "hidden",
  pointerEvents: "none",
};

/**
 * Adds the probe, measures once, and measures again whenever the probe's
 * content box changes size, which happens when zooming the web view changes
 * the scrollbar's width in CSS pixels. Any failure leaves the variable as it
 * was: the stylesheet falls back to 0px, which costs only a few pixels of gap.
 * Returns a function that removes the probe.
 */
export function startScrollbarProbe(doc: Document = document): () => void {
  let probe: HTMLDivElement | undefined;
  let observer: ResizeObserver | undefined;
  let written: string | undefined;

  const measure = (): void => {
    try {
      if (probe === undefined) return;
      const value = `${Math.max(0, probe.offsetWidth - probe.clientWidth)}px`;
      // Writing the same value would still restyle the whole document.
      if (value === written) return;
      doc.documentElement.style.setProperty(SCROLLBAR_RESERVED_VAR, value);
      written = value;
    } catch {
      // Keep the last value.
    }
  };

  try {
    probe = doc.createElement("div");
    probe.setAttribute("aria-hidden", "true");
    Object.assign(probe.style, PROBE_STYLE);
    (doc.body ?? doc.documentElement).append(probe);
    measure();
    if (typeof ResizeObserver === "function") {
      observer = new ResizeObserver(measure);
      observer.observe(probe);
    }
  } catch {
    // Without a probe the page simply keeps the fallback width.
  }

  return () => {
    observer?.disconnect();
    probe?.remove();
  };
}
