import { describe, expect, it, vi } from "vitest";

import { warmUpRendering } from "./warm-up";

describe("warmUpRendering", () => {
  it("takes its sample through the converter and the sanitiser without a failure", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    warmUpRendering((key) => key);
    expect(warn).not.toHaveBeenCalled();
  });
});
