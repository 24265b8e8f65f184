import { useEffect, useLayoutEffect } from "react";

import type { Notice } from "./workspace";

/** How long a notice stays after it was last set. */
export const NOTICE_MS = 5000;

/** The one message strip near the bottom of the window. */
export function NoticeStrip(props: { notice: Notice | null; onExpire(id: number): void }) {
  const { notice, onExpire } = props;
  // When each notice reached the screen, for the start-up benchmarks and tests.
  useLayoutEffect(() => {
    if (notice !== null) performance.mark("sorvel:notice-shown", { detail: notice.message });
  }, [notice]);
  useEffect(() => {
    if (notice === null) return;
    const timer = setTimeout(() => onExpire(notice.id), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice, onExpire]);
  if (notice === null) return null;
  return (
    <div key={notice.id} className={`notice notice-${notice.kind}`} role={notice.kind === "error" ? "alert" : "status"}>
      {notice.message}
    </div>
  );
}
