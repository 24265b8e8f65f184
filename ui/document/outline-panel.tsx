import { memo, useLayoutEffect, useRef } from "react";

import {
  entryIndent,
  jumpToHeading,
  type OutlineHeading,
  outlineAvailable,
  type OutlineTranslate,
  keepEntryVisible,
} from "./outline";

import "./outline-panel.css";

export interface OutlinePanelProps {
  /** The document's headings, as collected by the last render pass. */
  headings: readonly OutlineHeading[];
  /** Index of the current heading, −1 for none. */
  current: number;
  /** Owned by the frame: whether the panel is slid in. */
  open: boolean;
  translate: OutlineTranslate;
}

/**
 * The outline overlay on the pane's right edge. It is rendered (closed, out
 * of sight) whenever the document has an outline, so that opening can slide
 * it in; with fewer than two headings there is nothing. It renders again only
 * when its own props change: a big document has thousands of entries, and
 * the pane renders on every key typed into the find bar.
 */
export const OutlinePanel = memo(function OutlinePanel({ headings, current, open, translate }: OutlinePanelProps) {
  const panel = useRef<HTMLElement>(null);

  // When the panel opens and whenever the current heading moves while open.
  useLayoutEffect(() => {
    const box = panel.current;
    if (!open || !box) return;
    const entry = box.querySelectorAll(".outline-item")[current];
    if (entry) keepEntryVisible(box, entry);
  }, [open, current, headings]);

  if (!outlineAvailable(headings)) return null;

  return (
    <aside ref={panel} className={open ? "outline open" : "outline"} aria-hidden={!open}>
      <div className="outline-heading">{translate("outlineTitle")}</div>
      <ul>
        {headings.map((heading, index) => (
          <li key={index}>
            <button
              type="button"
              className={index === current ? "outline-item current" : "outline-item"}
              style={{ paddingLeft: entryIndent(heading.level) }}
              title={heading.text}
              tabIndex={open ? 0 : -1}
              // The panel stays open; the jump scrolls the document as the
              // reader would, so the scroll model captures the new place.
              onClick={() => jumpToHeading(heading)}
            >
              {heading.text}
            </button>
          </li>
        ))}
      </ul>
    </aside>
  );
});
