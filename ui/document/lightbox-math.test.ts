import { describe, expect, it } from "vitest";

import {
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

describe("lightbox scale", () => {
  it("five zoom-in steps from 1 reach about 305 %, and the steps stop at the limits", () => {
    let scale = 1;
    for (let i = 0; i < 5; i++) scale = zoomedIn(scale);
    expect(scale).toBeCloseTo(3.0517578125, 10);
    expect(scaleLabel(scale)).toBe("305%");
    expect(zoomedIn(7)).toBe(8);
    expect(zoomedOut(0.3)).toBe(0.25);
    expect(zoomedOut(zoomedIn(1.6))).toBeCloseTo(1.6, 12);
  });

  it.each([
    { viewport: [1280, 900], natural: [616, 426], fit: Math.min(1232 / 616, 852 / 426) },
    { viewport: [1280, 900], natural: [2464, 300], fit: 0.5 },
    { viewport: [1280, 900], natural: [10, 10], fit: 8 },
    { viewport: [1280, 900], natural: [20000, 100], fit: 0.25 },
    { viewport: [148, 148], natural: [100, 400], fit: 0.25 },
  ])("fits $natural into $viewport less the margin at $fit", ({ viewport, natural, fit }) => {
    const [vw, vh] = viewport as [number, number];
    const [nw, nh] = natural as [number, number];
    expect(fitScale({ width: vw, height: vh }, { width: nw, height: nh })).toBeCloseTo(fit, 12);
  });

  it.each([
    { deltaY: 0, from: 1, to: 1 },
    { deltaY: -100, from: 1, to: Math.E },
    { deltaY: 100, from: 2, to: 2 / Math.E },
    { deltaY: -1000, from: 1, to: 8 },
    { deltaY: 1000, from: 1, to: 0.25 },
  ])("a wheel delta of $deltaY takes $from to $to", ({ deltaY, from, to }) => {
    expect(wheelZoomed(from, deltaY)).toBeCloseTo(to, 12);
  });

  it.each([
    { value: 100, clamped: 8 },
    { value: 0, clamped: 0.25 },
    { value: -3, clamped: 0.25 },
    { value: 1.5, clamped: 1.5 },
  ])("clamps $value to $clamped", ({ value, clamped }) => {
    expect(clampScale(value)).toBe(clamped);
  });
});

describe("natural size", () => {
  it.each([
    { viewBox: { width: 640, height: 480 }, rendered: { width: 20, height: 10 }, size: [640, 480] },
    { viewBox: { width: 640, height: 0 }, rendered: { width: 20, height: 10 }, size: [20, 10] },
    { viewBox: null, rendered: { width: 0, height: 0 }, size: [300, 150] },
    { viewBox: null, rendered: { width: 120, height: 0 }, size: [120, 150] },
  ])("from view box $viewBox and rendered $rendered is $size", ({ viewBox, rendered, size }) => {
    const { width, height } = naturalSize(viewBox, rendered);
    expect([width, height]).toEqual(size);
  });
});

describe("zoom around the centre", () => {
  it("keeps the drawing's point at the viewport centre where it was", () => {
    const viewport = { width: 800, height: 600 };
    const scroll = { x: 200, y: 100 };
    // At scale 2 the centre shows the drawing's point (300, 200).
    const next = scrollAfterZoom(scroll, viewport, 2, 4);
    expect(next).toEqual({ x: 300 * 4 - 400, y: 200 * 4 - 300 });
    const back = scrollAfterZoom(next, viewport, 4, 2);
    expect(back).toEqual(scroll);
  });

  it.each([
    { natural: 2000, viewport: 1000, left: 500 },
    { natural: 800, viewport: 1000, left: 0 },
  ])("opens a $natural px wide drawing in a $viewport px viewport scrolled to $left", ({ natural, viewport, left }) => {
    expect(openingScrollLeft(natural, viewport)).toBe(left);
  });
});
