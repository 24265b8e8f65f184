import { act, createRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";

import { FigureLightbox, type FigureLightboxHandle, type LightboxMessageKey } from "./figure-lightbox";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const texts: Record<LightboxMessageKey, string> = {
  lightboxZoomIn: "Zoom in",
  lightboxZoomOut: "Zoom out",
  lightboxActualSize: "Actual size",
  lightboxFit: "Fit",
  lightboxClose: "Close (Esc)",
};

const DRAWING =
  '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 400 200" style="max-width: 400px">' +
  '<a href="https://example.com"><text>web</text></a><a xlink:href="file:///etc/passwd"><text>file</text></a></svg>';

let root: Root | null = null;
let container: HTMLDivElement | null = null;

function show(svg: string, onClose = vi.fn()) {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  const handle = createRef<FigureLightboxHandle>();
  act(() => root!.render(<FigureLightbox svg={svg} onClose={onClose} translate={(key) => texts[key]} ref={handle} />));
  return { handle, onClose, element: container };
}

afterEach(() => {
  act(() => root?.unmount());
  container?.remove();
  root = null;
});

const label = (element: HTMLElement) => element.querySelector(".figure-lightbox-scale")?.textContent;

describe("FigureLightbox", () => {
  it("lays out the toolbar in order with its labels and names", () => {
    const { element } = show(DRAWING);
    const toolbar = element.querySelector(".figure-lightbox > .figure-lightbox-toolbar")!;
    expect(Array.from(toolbar.children).map((c) => [c.className, c.textContent, c.getAttribute("title"), c.getAttribute("aria-label")])).toEqual([
      ["figure-lightbox-scale", "100%", null, null],
      ["figure-lightbox-tool", "−", "Zoom out", "Zoom out"],
      ["figure-lightbox-tool", "＋", "Zoom in", "Zoom in"],
      ["figure-lightbox-tool figure-lightbox-text", "100%", "Actual size", "Actual size"],
      ["figure-lightbox-tool figure-lightbox-text", "Fit", "Fit", "Fit"],
      ["figure-lightbox-tool", "✕", "Close (Esc)", "Close (Esc)"],
    ]);
    expect(element.querySelector(".figure-lightbox > .figure-lightbox-viewport > .figure-lightbox-stage > svg")).not.toBeNull();
  });

  it("shows the drawing at its view-box size with its links made inert", () => {
    const { element } = show(DRAWING);
    const svg = element.querySelector<SVGSVGElement>(".figure-lightbox-stage svg")!;
    expect([svg.style.width, svg.style.height, svg.style.maxWidth]).toEqual(["400px", "200px", "none"]);
    for (const link of Array.from(svg.querySelectorAll("a"))) {
      expect(link.getAttributeNames()).toEqual([]);
    }
  });

  it("zooms by steps from the toolbar and from its owner, within the limits", () => {
    const { element, handle } = show(DRAWING);
    const svg = element.querySelector<SVGSVGElement>(".figure-lightbox-stage svg")!;
    const zoomIn = element.querySelector<HTMLButtonElement>('button[title="Zoom in"]')!;
    for (let i = 0; i < 5; i++) act(() => zoomIn.click());
    expect(label(element)).toBe("305%");
    expect(parseFloat(svg.style.width)).toBeCloseTo(400 * 1.25 ** 5, 6);
    act(() => handle.current!.actualSize());
    expect([label(element), svg.style.width]).toEqual(["100%", "400px"]);
    for (let i = 0; i < 20; i++) act(() => handle.current!.zoomOut());
    expect([label(element), svg.style.width]).toEqual(["25%", "100px"]);
    for (let i = 0; i < 20; i++) act(() => handle.current!.zoomIn());
    expect(label(element)).toBe("800%");
  });

  it("zooms with the wheel only while Ctrl or Cmd is held", () => {
    const { element } = show(DRAWING);
    const viewport = element.querySelector(".figure-lightbox-viewport")!;
    const plain = new WheelEvent("wheel", { deltaY: -100, cancelable: true, bubbles: true });
    act(() => void viewport.dispatchEvent(plain));
    expect([label(element), plain.defaultPrevented]).toEqual(["100%", false]);
    const withCtrl = new WheelEvent("wheel", { deltaY: -100, ctrlKey: true, cancelable: true, bubbles: true });
    act(() => void viewport.dispatchEvent(withCtrl));
    expect([label(element), withCtrl.defaultPrevented]).toEqual(["272%", true]);
  });

  it("takes Escape before anything else on the page and closes", () => {
    const { onClose } = show(DRAWING);
    const findBar = vi.fn();
    window.addEventListener("keydown", findBar);
    const event = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    window.removeEventListener("keydown", findBar);
    expect(onClose).toHaveBeenCalledOnce();
    expect(findBar).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(true);
  });

  it("closes on a click beside the drawing, not on the drawing", () => {
    const { element, onClose } = show(DRAWING);
    act(() => element.querySelector<SVGElement>(".figure-lightbox-stage svg")!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(onClose).not.toHaveBeenCalled();
    act(() => element.querySelector<HTMLElement>(".figure-lightbox-viewport")!.click());
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("falls back to 300 × 150 for a drawing that states no size", () => {
    const { element } = show('<svg xmlns="http://www.w3.org/2000/svg"></svg>');
    const svg = element.querySelector<SVGSVGElement>(".figure-lightbox-stage svg")!;
    expect([svg.style.width, svg.style.height]).toEqual(["300px", "150px"]);
  });
});
