import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { PENDING_DELAY_MS, PendingIndicator } from "./pending-indicator";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

// One fake clock for the whole file, performance.now included: a mark hidden
// moments ago hands its place on (see the handover test), so each test must
// start on a screen that has been quiet for a while.
beforeAll(() => void vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] }));
afterAll(() => void vi.useRealTimers());

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.advanceTimersByTime(1000);
});

const status = () => host.querySelector('[role="status"]');
const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("PendingIndicator", () => {
  it("draws nothing for the default 300 ms, then the turning circle with its label", () => {
    expect(PENDING_DELAY_MS).toBe(300);
    act(() => root.render(<PendingIndicator label="Opening…" />));
    expect(host.innerHTML).toBe("");
    advance(299);
    expect(host.innerHTML).toBe("");
    advance(1);
    expect(status()?.textContent).toBe("Opening…");
    // The icon is decoration; the label is what is read out.
    expect(status()?.querySelector("svg")?.getAttribute("aria-hidden")).toBe("true");
    expect(status()?.querySelector("svg")?.classList.contains("sorvel-pending-icon")).toBe(true);
  });

  it.each([
    [0, 0],
    [-5, 0],
    [1000, 1000],
  ])("with delayMs %d appears after %d ms", (delayMs, after) => {
    act(() => root.render(<PendingIndicator label="Wait" delayMs={delayMs} />));
    if (after > 0) {
      advance(after - 1);
      expect(status()).toBeNull();
      advance(1);
    }
    expect(status()?.textContent).toBe("Wait");
  });

  it("never appears when the wait ends before the delay, and leaves no timer behind", () => {
    act(() => root.render(<PendingIndicator label="Opening…" />));
    advance(200);
    act(() => root.render(<></>));
    expect(vi.getTimerCount()).toBe(0);
    advance(1000);
    expect(host.innerHTML).toBe("");
  });

  it("takes over at once from a mark already on screen, and waits again once the screen was quiet", () => {
    const second = document.createElement("div");
    document.body.append(second);
    const other = createRoot(second);
    act(() => root.render(<PendingIndicator label="Opening…" />));
    advance(PENDING_DELAY_MS);
    // The next wait starts while the first is still shown (one commit replaces the other).
    act(() => other.render(<PendingIndicator label="Rendering" />));
    expect(second.querySelector('[role="status"]')?.textContent).toBe("Rendering");
    act(() => root.render(<></>));
    act(() => other.render(<></>));
    vi.advanceTimersByTime(1000);
    act(() => other.render(<PendingIndicator label="Later" />));
    expect(second.innerHTML).toBe("");
    act(() => other.unmount());
    second.remove();
  });

  it("follows a new label at once once shown, without starting the wait again", () => {
    act(() => root.render(<PendingIndicator label="Opening…" />));
    advance(PENDING_DELAY_MS);
    act(() => root.render(<PendingIndicator label="読み込み中…" />));
    expect(status()?.textContent).toBe("読み込み中…");
  });
});
