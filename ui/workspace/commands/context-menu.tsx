import { type KeyboardEvent, useEffect, useLayoutEffect, useRef, useState } from "react";

import { type ContextMenuState, clampMenuPosition } from "./context-menus";

import "./context-menu.css";

export interface ContextMenuProps {
  menu: ContextMenuState;
  onClose(): void;
}

/**
 * A floating menu at the pointer, moved wholly inside the window once its size
 * is known. It closes on a press or a context-menu gesture outside it (seen
 * before any other handler of the page), on Escape (which goes no further)
 * and when the window loses the focus. An item closes the menu first, then
 * runs its action.
 */
export function ContextMenu({ menu, onClose }: ContextMenuProps) {
  const panel = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ x: menu.x, y: menu.y, measured: false });
  const latestClose = useRef(onClose);
  latestClose.current = onClose;

  useLayoutEffect(() => {
    const element = panel.current;
    if (!element) return;
    const box = element.getBoundingClientRect();
    const clamped = clampMenuPosition(
      { x: menu.x, y: menu.y },
      { width: box.width, height: box.height },
      { width: window.innerWidth, height: window.innerHeight },
    );
    setPlace({ ...clamped, measured: true });
    element.querySelector<HTMLButtonElement>("button")?.focus({ preventScroll: true });
  }, [menu]);

  useEffect(() => {
    const outside = (event: Event) => {
      if (event.target instanceof Node && panel.current?.contains(event.target)) return;
      latestClose.current();
    };
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      latestClose.current();
    };
    const onBlur = () => latestClose.current();
    window.addEventListener("mousedown", outside, true);
    window.addEventListener("contextmenu", outside, true);
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("mousedown", outside, true);
      window.removeEventListener("contextmenu", outside, true);
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("blur", onBlur);
    };
  }, []);

  // Arrow keys move between the items, as in a native menu.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const buttons = Array.from(panel.current?.querySelectorAll("button") ?? []);
    if (buttons.length === 0) return;
    const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const step = event.key === "ArrowDown" ? 1 : -1;
    buttons[(index + step + buttons.length) % buttons.length]?.focus();
  };

  return (
    <div
      ref={panel}
      className="context-menu"
      role="menu"
      style={{ left: place.x, top: place.y, visibility: place.measured ? "visible" : "hidden" }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
    >
      {menu.items.map((item, index) => (
        <button
          key={index}
          type="button"
          role="menuitem"
          className="context-menu-item"
          onClick={() => {
            latestClose.current();
            item.action();
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}
