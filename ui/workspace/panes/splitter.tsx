import { type MouseEvent, useEffect, useRef } from "react";

/**
 * A 6 px strip between two columns. Pressing it starts a drag that reports
 * every pointer x until the button is released; a double click resets.
 */
export function Splitter(props: {
  title: string;
  className?: string;
  /** Called once when the drag starts; its answer is handed to every `onDrag`. */
  onDragStart?(): unknown;
  onDrag(clientX: number, start: unknown): void;
  onReset(): void;
}) {
  const latest = useRef(props);
  latest.current = props;
  const stop = useRef<(() => void) | null>(null);
  useEffect(() => () => stop.current?.(), []);

  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const start = latest.current.onDragStart?.();
    const onMove = (move: globalThis.MouseEvent) => latest.current.onDrag(move.clientX, start);
    const onUp = () => stop.current?.();
    document.body.classList.add("pane-resizing");
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
    stop.current = () => {
      document.body.classList.remove("pane-resizing");
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
      stop.current = null;
    };
  };

  return (
    <div
      className={`splitter${props.className ? ` ${props.className}` : ""}`}
      title={props.title}
      role="separator"
      aria-orientation="vertical"
      onMouseDown={onMouseDown}
      onDoubleClick={props.onReset}
    />
  );
}
