/** The arithmetic of the figure lightbox, apart from the DOM so it can be checked exactly. */

export const MIN_SCALE = 0.25;
export const MAX_SCALE = 8;
export const ZOOM_STEP = 1.25;
/** Room left around a fitted drawing, so its edges never touch the window's. */
export const FIT_MARGIN = 48;
/** What a browser draws for an svg that states no size at all. */
export const FALLBACK_SIZE = { width: 300, height: 150 } as const;
/** Wheel zoom: the scale is multiplied by e^(−this × the wheel's vertical delta). */
export const WHEEL_FACTOR = 0.01;

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export function clampScale(value: number): number {
  if (Number.isNaN(value)) return 1;
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, value));
}

export const zoomedIn = (scale: number) => clampScale(scale * ZOOM_STEP);
export const zoomedOut = (scale: number) => clampScale(scale / ZOOM_STEP);
export const wheelZoomed = (scale: number, deltaY: number) => clampScale(scale * Math.exp(-WHEEL_FACTOR * deltaY));

/** The label of the toolbar: the scale as a whole percentage. */
export const scaleLabel = (scale: number) => `${Math.round(scale * 100)}%`;

/**
 * The drawing's own size: its view box when that has area, else what it
 * measures on the page, else the browser's default for an unsized svg.
 */
export function naturalSize(viewBox: Size | null, rendered: Size): Size {
  if (viewBox && viewBox.width > 0 && viewBox.height > 0) return { width: viewBox.width, height: viewBox.height };
  return {
    width: rendered.width || FALLBACK_SIZE.width,
    height: rendered.height || FALLBACK_SIZE.height,
  };
}

/** The largest scale at which the whole drawing fits the viewport less the margin. */
export function fitScale(viewport: Size, natural: Size): number {
  return clampScale(
    Math.min((viewport.width - FIT_MARGIN) / natural.width, (viewport.height - FIT_MARGIN) / natural.height),
  );
}

/**
 * Where to scroll after a scale change so that the point of the drawing at
 * the viewport's centre stays there.
 */
export function scrollAfterZoom(scroll: Point, viewport: Size, oldScale: number, newScale: number): Point {
  const centreX = (scroll.x + viewport.width / 2) / oldScale;
  const centreY = (scroll.y + viewport.height / 2) / oldScale;
  return {
    x: centreX * newScale - viewport.width / 2,
    y: centreY * newScale - viewport.height / 2,
  };
}

/** A drawing wider than the viewport opens on its middle, not its left edge. */
export const openingScrollLeft = (naturalWidth: number, viewportWidth: number) =>
  Math.max(0, (naturalWidth - viewportWidth) / 2);
