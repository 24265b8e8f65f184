/**
 * Text size of rendered documents: a short ladder of steps, so that zooming
 * in and out always lands on the same sizes and a stored odd value snaps to
 * the closest of them.
 */

export const TEXT_SIZE_STEPS: readonly number[] = [0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];

export const DEFAULT_TEXT_SIZE = 1;

function nearestIndex(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return TEXT_SIZE_STEPS.indexOf(DEFAULT_TEXT_SIZE);
  let best = 0;
  for (let i = 1; i < TEXT_SIZE_STEPS.length; i++) {
    // Strictly closer only: on a tie the smaller step, found first, stays.
    if (Math.abs(TEXT_SIZE_STEPS[i]! - value) < Math.abs(TEXT_SIZE_STEPS[best]! - value)) best = i;
  }
  return best;
}

/** The step closest to a value; the smaller one on a tie, 1 for anything not a finite number. */
export function nearestTextSize(value: unknown): number {
  return TEXT_SIZE_STEPS[nearestIndex(value)]!;
}

export type TextSizeCommand = "zoomIn" | "zoomOut" | "actualSize";

/** The size a zoom command leads to from `current`, staying at the ends of the ladder. */
export function nextTextSize(current: unknown, command: TextSizeCommand): number {
  if (command === "actualSize") return DEFAULT_TEXT_SIZE;
  const index = nearestIndex(current) + (command === "zoomIn" ? 1 : -1);
  return TEXT_SIZE_STEPS[Math.min(TEXT_SIZE_STEPS.length - 1, Math.max(0, index))]!;
}
