import { afterEach, describe, expect, it } from "vitest";

import { PAINTED_MARK, firstScreenPainted } from "./first-screen";

afterEach(() => performance.clearMarks(PAINTED_MARK));

const settled = (promise: Promise<void>) => {
  let done = false;
  void promise.then(() => (done = true));
  return () => done;
};
const tick = (ms = 20) => new Promise((resolve) => setTimeout(resolve, ms));

describe("firstScreenPainted", () => {
  it("waits for a paint of that very file that began after the opening", async () => {
    const since = performance.now();
    const done = settled(firstScreenPainted("/r/a.md", since));
    performance.mark(PAINTED_MARK, { detail: "/r/other.md" });
    await tick();
    expect(done()).toBe(false);
    performance.mark(PAINTED_MARK, { detail: "/r/a.md" });
    await tick();
    expect(done()).toBe(true);
  });

  it("counts a paint that came before the wait began, but not one older than the opening", async () => {
    performance.mark(PAINTED_MARK, { detail: "/r/a.md" });
    await tick(2);
    const since = performance.now();
    const old = settled(firstScreenPainted("/r/a.md", since));
    await tick();
    expect(old()).toBe(false);
    performance.mark(PAINTED_MARK, { detail: "/r/a.md" });
    await tick();
    expect(old()).toBe(true);
    await expect(firstScreenPainted("/r/a.md", since)).resolves.toBeUndefined();
  });

  it("gives up after its time, so nothing it holds back is lost", async () => {
    const done = settled(firstScreenPainted("/r/never.md", performance.now(), 30));
    await tick(10);
    expect(done()).toBe(false);
    await tick(60);
    expect(done()).toBe(true);
  });
});
