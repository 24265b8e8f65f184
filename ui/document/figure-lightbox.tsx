import { type MouseEvent as ReactMouseEvent, type Ref, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from "react";

import {
  type Size,
  clampScale,
  fitScale,
  naturalSize,
  openingScrollLeft,
  scaleLabel,
  scrollAfterZoom,
  wheelZoomed,
  zoomedIn,
  zoomedOut,
} from "./lightbox-math";

import "./figure-lightbox.css";

export type LightboxMessageKey =
  | "lightboxZoomIn"
  | "lightboxZoomOut"
  | "lightboxActualSize"
  | "lightboxFit"
  | "lightboxClose";

export type LightboxTranslate = (key: LightboxMessageKey) => string;

/** What the frame's zoom commands call while the lightbox is open, instead of changing the text size. */
export interface FigureLightboxHandle {
  zoomIn(): void;
  zoomOut(): void;
  actualSize(): void;
}

export interface FigureLightboxProps {
  /** Markup of one drawing, as taken from the document. */
  svg: string;
  onClose(): void;
  translate: LightboxTranslate;
  ref?: Ref<FigureLightboxHandle>;
}

const XLINK_NS = "http://www.w3.org/1999/xlink";

/** WebKit's pinch gesture; other engines never send it. */
interface GestureEvent extends UIEvent {
  readonly scale: number;
}

function viewBoxSize(svg: SVGSVGElement): Size | null {
  const box = svg.viewBox?.baseVal;
  if (box) return { width: box.width, height: box.height };
  const parts = (svg.getAttribute("viewBox") ?? "").trim().split(/[\s,]+/).map(Number);
  return parts.length === 4 ? { width: parts[2] ?? 0, height: parts[3] ?? 0 } : null;
}

/** A full-window viewer in which one diagram can be zoomed and panned. */
export function FigureLightbox({ svg, onClose, translate, ref }: FigureLightboxProps) {
  const viewport = useRef<HTMLDivElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const drawing = useRef<SVGSVGElement | null>(null);
  const natural = useRef<Size | null>(null);
  // The arithmetic reads the scale synchronously; the label follows in state.
  const scaleRef = useRef(1);
  const [scale, setScaleState] = useState(1);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  const applyScale = useCallback((value: number) => {
    const next = clampScale(value);
    const view = viewport.current;
    const svgElement = drawing.current;
    const size = natural.current;
    if (!view || !svgElement || !size) return;
    const viewSize = { width: view.clientWidth, height: view.clientHeight };
    const scroll = scrollAfterZoom({ x: view.scrollLeft, y: view.scrollTop }, viewSize, scaleRef.current, next);
    svgElement.style.width = `${size.width * next}px`;
    svgElement.style.height = `${size.height * next}px`;
    scaleRef.current = next;
    setScaleState(next);
    view.scrollLeft = scroll.x;
    view.scrollTop = scroll.y;
  }, []);

  const fit = useCallback(() => {
    const view = viewport.current;
    const size = natural.current;
    if (!view || !size) return;
    applyScale(fitScale({ width: view.clientWidth, height: view.clientHeight }, size));
  }, [applyScale]);

  useImperativeHandle(
    ref,
    () => ({
      zoomIn: () => applyScale(zoomedIn(scaleRef.current)),
      zoomOut: () => applyScale(zoomedOut(scaleRef.current)),
      actualSize: () => applyScale(1),
    }),
    [applyScale],
  );

  // A new drawing: before painting, so it never shows at the old scale.
  useLayoutEffect(() => {
    const box = stage.current;
    const view = viewport.current;
    if (!box || !view) return;
    box.innerHTML = svg;
    // The lightbox is for looking: links inside a drawing lead nowhere.
    for (const link of Array.from(box.querySelectorAll("a"))) {
      link.removeAttribute("href");
      link.removeAttribute("xlink:href");
      link.removeAttributeNS(XLINK_NS, "href");
    }
    const svgElement = box.querySelector("svg");
    drawing.current = svgElement;
    natural.current = null;
    if (!svgElement) return;
    const rect = svgElement.getBoundingClientRect();
    const size = naturalSize(viewBoxSize(svgElement), { width: rect.width, height: rect.height });
    natural.current = size;
    svgElement.style.maxWidth = "none";
    svgElement.style.width = `${size.width}px`;
    svgElement.style.height = `${size.height}px`;
    scaleRef.current = 1;
    setScaleState(1);
    view.scrollTop = 0;
    view.scrollLeft = openingScrollLeft(size.width, view.clientWidth);
  }, [svg]);

  // Escape closes the lightbox alone, ahead of a find bar that also listens for it.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      closeRef.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  // Wheel and pinch must be able to cancel scrolling, which React's passive wheel listener cannot.
  useEffect(() => {
    const view = viewport.current;
    if (!view) return;
    const onWheel = (event: WheelEvent) => {
      if (!event.ctrlKey && !event.metaKey) return;
      event.preventDefault();
      applyScale(wheelZoomed(scaleRef.current, event.deltaY));
    };
    let gestureStart = 1;
    const onGestureStart = (event: Event) => {
      event.preventDefault();
      gestureStart = scaleRef.current;
    };
    const onGestureChange = (event: Event) => {
      event.preventDefault();
      const factor = (event as GestureEvent).scale;
      if (typeof factor === "number" && factor > 0) applyScale(gestureStart * factor);
    };
    view.addEventListener("wheel", onWheel, { passive: false });
    view.addEventListener("gesturestart", onGestureStart);
    view.addEventListener("gesturechange", onGestureChange);
    return () => {
      view.removeEventListener("wheel", onWheel);
      view.removeEventListener("gesturestart", onGestureStart);
      view.removeEventListener("gesturechange", onGestureChange);
    };
  }, [applyScale]);

  const onViewportClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    if (event.target === event.currentTarget) onClose();
  };

  const tool = (className: string, key: LightboxMessageKey, label: string, action: () => void) => (
    <button
      type="button"
      className={className}
      title={translate(key)}
      aria-label={translate(key)}
      onClick={action}
    >
      {label}
    </button>
  );

  return (
    <div className="figure-lightbox" role="dialog" aria-modal="true">
      <div className="figure-lightbox-toolbar">
        <span className="figure-lightbox-scale">{scaleLabel(scale)}</span>
        {tool("figure-lightbox-tool", "lightboxZoomOut", "−", () => applyScale(zoomedOut(scaleRef.current)))}
        {tool("figure-lightbox-tool", "lightboxZoomIn", "＋", () => applyScale(zoomedIn(scaleRef.current)))}
        {tool("figure-lightbox-tool figure-lightbox-text", "lightboxActualSize", "100%", () => applyScale(1))}
        {tool("figure-lightbox-tool figure-lightbox-text", "lightboxFit", translate("lightboxFit"), fit)}
        {tool("figure-lightbox-tool", "lightboxClose", "✕", () => onClose())}
      </div>
      <div className="figure-lightbox-viewport" ref={viewport} onClick={onViewportClick}>
        <div className="figure-lightbox-stage" ref={stage} />
      </div>
    </div>
  );
}
