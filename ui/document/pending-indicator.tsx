import { LoaderCircle } from "lucide-react";
import { useEffect, useState } from "react";

import "./pending-indicator.css";

/** How long a wait stays unmarked: most reads and renders end before anyone would notice. */
export const PENDING_DELAY_MS = 300;

/**
 * A wait that takes over from one already marked on screen (the frame's
 * wait for a file, then the pane's wait for its first screen) shows at once:
 * the mark must not vanish for the delay and come back.
 */
const HANDOVER_MS = 100;
let marksShown = 0;
let lastHiddenAt = -Infinity;

function continuesShownWait(): boolean {
  const quietFor = performance.now() - lastHiddenAt;
  return marksShown > 0 || (quietFor >= 0 && quietFor < HANDOVER_MS);
}

export interface PendingIndicatorProps {
  /** What is being waited for, shown beside the turning circle and read out by screen readers. */
  label: string;
  /** Nothing is drawn for this long after mounting; the default is `PENDING_DELAY_MS`. */
  delayMs?: number;
}

/**
 * A small, calm "still working" mark centred in its positioned parent.
 * It draws nothing for the first moments of a wait, so a quick answer never
 * flickers a spinner; a slow one gets the mark until the owner unmounts it.
 * It never takes pointer input: whatever is under it stays usable.
 */
export function PendingIndicator(props: PendingIndicatorProps) {
  const delay = Math.max(0, props.delayMs ?? PENDING_DELAY_MS);
  const [shown, setShown] = useState(() => delay === 0 || continuesShownWait());
  useEffect(() => {
    if (shown) return;
    const timer = setTimeout(() => setShown(true), delay);
    return () => clearTimeout(timer);
  }, [delay, shown]);
  useEffect(() => {
    if (!shown) return;
    marksShown++;
    return () => {
      marksShown--;
      lastHiddenAt = performance.now();
    };
  }, [shown]);
  if (!shown) return null;
  return (
    <div className="sorvel-pending">
      <div className="sorvel-pending-chip" role="status">
        <LoaderCircle className="sorvel-pending-icon" size={16} aria-hidden />
        <span className="sorvel-pending-label">{props.label}</span>
      </div>
    </div>
  );
}
