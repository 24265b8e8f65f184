import { useCallback, useEffect, useMemo, useRef } from "react";

import { invoke } from "../../host";
import { DebouncedTask, SESSION_SAVE_DELAY_MS } from "./debounced-task";
import { type WorkspaceSnapshot, buildSession, serializeSession } from "./session-record";

export interface SessionSaver {
  /** Schedules a save 500 ms from now, replacing a pending one; nothing while saving is off. */
  request(): void;
  cancel(): void;
}

/**
 * The one session-save timer of the page. A save is requested whenever one
 * of `watched` changes (compared one by one with the last values seen), and by
 * `request`, for the panes' scroll reports. Nothing is saved before `started`,
 * so a restore in progress never overwrites the stored session with half a
 * workspace, nor while `enabled` is off; switching `enabled` on after
 * start-up requests one. The record is built when the timer
 * fires, from `snapshot()` at that moment.
 */
export function useSessionSaver(
  snapshot: () => WorkspaceSnapshot,
  started: boolean,
  enabled: boolean,
  watched: readonly unknown[],
): SessionSaver {
  const latestSnapshot = useRef(snapshot);
  latestSnapshot.current = snapshot;
  const active = useRef(false);
  active.current = started && enabled;
  const task = useRef<DebouncedTask | null>(null);
  task.current ??= new DebouncedTask(() => {
    if (!active.current) return;
    const data = serializeSession(buildSession(latestSnapshot.current()));
    invoke("save_session", { data }).catch((error: unknown) => console.warn("[sorvel] session save failed:", error));
  }, SESSION_SAVE_DELAY_MS);

  const request = useCallback(() => {
    if (active.current) task.current?.request();
  }, []);
  const cancel = useCallback(() => task.current?.cancel(), []);

  const previous = useRef<readonly unknown[]>(watched);
  useEffect(() => {
    const changed = watched.length !== previous.current.length || watched.some((value, i) => value !== previous.current[i]);
    previous.current = watched;
    if (changed) request();
  });

  // Switched on after start-up: the current workspace is written. Switched
  // off: a pending save is dropped; the stored session stays as it is.
  const wasEnabled = useRef(enabled);
  useEffect(() => {
    if (enabled === wasEnabled.current) return;
    wasEnabled.current = enabled;
    if (!enabled) task.current?.cancel();
    else if (started) request();
  }, [enabled, started, request]);

  useEffect(() => () => task.current?.cancel(), []);

  return useMemo(() => ({ request, cancel }), [request, cancel]);
}
