import { describe, expect, it } from "vitest";

import { localTime } from "./host-workspace";

describe("the reload stamp", () => {
  it("reads as the platform writes a time of day with seconds, from one format made once", () => {
    const options = { hour: "2-digit", minute: "2-digit", second: "2-digit" } as const;
    for (const date of [new Date(2026, 0, 1, 0, 0, 0), new Date(2026, 11, 15, 9, 5, 7), new Date(2026, 5, 30, 23, 59, 59)]) {
      expect(localTime(date)).toBe(date.toLocaleTimeString(undefined, options));
    }
  });
});
