/**
 * One timer that runs a task some time after the last request: bursts of
 * requests (scroll reports many times a second, a window being dragged)
 * become one run once they stop. The task reads the state of the moment it
 * runs, not of the request.
 */
export class DebouncedTask {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly run: () => void;
  private readonly delayMs: number;

  constructor(run: () => void, delayMs: number) {
    this.run = run;
    this.delayMs = delayMs;
  }

  /** Cancels the pending run, if any, and schedules a new one. */
  request(): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.run();
    }, this.delayMs);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  get pending(): boolean {
    return this.timer !== null;
  }
}

/** Session saves wait this long after the last change. */
export const SESSION_SAVE_DELAY_MS = 500;
/** Window geometry is saved this long after the last move or resize. */
export const GEOMETRY_SAVE_DELAY_MS = 500;
