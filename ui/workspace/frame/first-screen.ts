/**
 * Waiting for a document's first screen. The document view marks every
 * painted render pass with the User Timing mark "sorvel:painted", whose
 * detail is the file's path; the frame holds back what belongs after the
 * document (the note that its folder was added) until that mark.
 */

export const PAINTED_MARK = "sorvel:painted";

/** Past this, the note is shown anyway: a render that never comes must not swallow it. */
export const FIRST_SCREEN_WAIT_MS = 2500;

function isPaintOf(entry: PerformanceEntry, path: string, since: number): boolean {
  return entry.name === PAINTED_MARK && entry.startTime >= since && (entry as PerformanceMark).detail === path;
}

/**
 * Resolves once a render of `path` that began at or after `since` (a
 * `performance.now()` time) has painted, or after `timeoutMs`.
 */
export function firstScreenPainted(path: string, since: number, timeoutMs = FIRST_SCREEN_WAIT_MS): Promise<void> {
  return new Promise((resolve) => {
    if (performance.getEntriesByName(PAINTED_MARK, "mark").some((entry) => isPaintOf(entry, path, since))) {
      resolve();
      return;
    }
    let observer: PerformanceObserver | null = null;
    const done = () => {
      observer?.disconnect();
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(done, timeoutMs);
    if (typeof PerformanceObserver === "undefined") return;
    observer = new PerformanceObserver((list) => {
      if (list.getEntries().some((entry) => isPaintOf(entry, path, since))) done();
    });
    observer.observe({ type: "mark" });
  });
}
