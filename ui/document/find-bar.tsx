import { type KeyboardEvent, useEffect, useRef } from "react";

import { type FindTranslate, findCounterText } from "./find";

import "./find-bar.css";

export interface FindBarProps {
  query: string;
  /** Number of marks of the current search. */
  count: number;
  /** 0-based index of the current mark. */
  current: number;
  translate: FindTranslate;
  /**
   * Raised by the owner on every Ctrl/Cmd+F. The input takes the focus and
   * its whole text is selected in the next frame, so typing replaces the
   * previous query; this happens on mounting as well.
   */
  selectRequest: number;
  onQueryChange(query: string): void;
  onStep(delta: 1 | -1): void;
  onClose(): void;
}

/**
 * The find bar of a pane, shown only while find is open. Fully controlled:
 * the pane owns the query and the marks, and runs the search.
 */
export function FindBar(props: FindBarProps) {
  const { query, count, current, translate, selectRequest, onQueryChange, onStep, onClose } = props;
  const input = useRef<HTMLInputElement>(null);
  /** Keys, input and clicks that reached the field, counted to tell whether the reader has used it since a request. */
  const used = useRef(0);

  useEffect(() => {
    const field = input.current;
    field?.focus();
    field?.select();
    // Selected again in the next frame, unless the reader used the field
    // meanwhile: on a busy page that frame can come after the first keys,
    // which would be selected and replaced by the next ones (or a caret the
    // reader placed would be lost).
    const usedBefore = used.current;
    const frame = requestAnimationFrame(() => {
      if (!field || used.current !== usedBefore) return;
      field.focus();
      field.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [selectRequest]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    used.current++;
    // Enter that confirms an input method's composition is not a step.
    if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
    event.preventDefault();
    onStep(event.shiftKey ? -1 : 1);
  };

  return (
    <div className="search-bar">
      <input
        ref={input}
        type="text"
        value={query}
        placeholder={translate("searchPlaceholder")}
        spellCheck={false}
        onChange={(event) => {
          used.current++;
          onQueryChange(event.target.value);
        }}
        onKeyDown={onKeyDown}
        onMouseDown={() => used.current++}
      />
      <span className="search-count">{findCounterText(count, current, query, translate)}</span>
      <button type="button" title={translate("searchPrev")} onClick={() => onStep(-1)}>
        ↑
      </button>
      <button type="button" title={translate("searchNext")} onClick={() => onStep(1)}>
        ↓
      </button>
      <button type="button" title={translate("searchClose")} onClick={onClose}>
        ✕
      </button>
    </div>
  );
}

export interface FindShortcuts {
  /** Ctrl/Cmd+F: open the bar (or, when open, select its text again). */
  onOpen(): void;
  /** Escape: close the bar, whether or not it is open. */
  onClose(): void;
}

/**
 * The pane's window key listener for find, active only while `enabled` (the
 * pane's `focused` input). It listens in the bubbling phase, so the lightbox,
 * dialogs and menus, which catch Escape earlier and stop it, close alone.
 */
export function useFindShortcuts(enabled: boolean, shortcuts: FindShortcuts): void {
  const latest = useRef(shortcuts);
  latest.current = shortcuts;

  useEffect(() => {
    if (!enabled) return;
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "f") {
        // The web view's own find would open on top of ours.
        event.preventDefault();
        latest.current.onOpen();
      } else if (event.key === "Escape") {
        latest.current.onClose();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [enabled]);
}
