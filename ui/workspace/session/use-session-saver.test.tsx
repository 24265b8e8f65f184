import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { WorkspaceSnapshot } from "./session-record";
import { type SessionSaver, useSessionSaver } from "./use-session-saver";

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}
globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
let saved: string[];

const snapshot = (sidebarWidth: number): WorkspaceSnapshot => ({
  roots: [{ path: "/w" }],
  openFiles: [],
  currentFile: null,
  rightFile: null,
  mainPositions: new Map(),
  rightPositions: new Map(),
  sidebarVisible: true,
  collapsedSections: { openFiles: false, tree: false },
  paneRatio: 0.5,
  sidebarWidth,
});

beforeEach(() => {
  vi.useFakeTimers();
  saved = [];
  // The host's channel: every save_session call is recorded and answered.
  vi.stubGlobal("webkit", {
    messageHandlers: {
      sorvel: {
        postMessage: async (message: string) => {
          const { cmd, args } = JSON.parse(message);
          if (cmd === "save_session") saved.push(JSON.parse(args.data).sidebarWidth);
          return JSON.stringify({ ok: true, value: null });
        },
      },
    },
  });
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

let saver: SessionSaver;
function Probe(props: { started: boolean; enabled: boolean; width: number }) {
  saver = useSessionSaver(() => snapshot(props.width), props.started, props.enabled, [props.width]);
  return null;
}
const render = (props: { started: boolean; enabled: boolean; width: number }) => act(() => root.render(<Probe {...props} />));
const wait = async (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe("useSessionSaver", () => {
  it("saves nothing before start-up has ended, then once 500 ms after the last change", async () => {
    render({ started: false, enabled: true, width: 200 });
    render({ started: false, enabled: true, width: 210 });
    saver.request();
    await wait(2000);
    expect(saved).toEqual([]);

    render({ started: true, enabled: true, width: 210 });
    await wait(2000);
    // Start-up itself is no change.
    expect(saved).toEqual([]);

    render({ started: true, enabled: true, width: 220 });
    for (let i = 0; i < 30; i++) {
      await wait(100);
      saver.request();
    }
    expect(saved).toEqual([]);
    await wait(499);
    expect(saved).toEqual([]);
    await wait(1);
    // Built when the timer fires, from the state of that moment.
    expect(saved).toEqual([220]);
  });

  it("drops a pending save when switched off and writes the workspace when switched on again", async () => {
    render({ started: true, enabled: true, width: 200 });
    render({ started: true, enabled: true, width: 230 });
    render({ started: true, enabled: false, width: 230 });
    await wait(1000);
    render({ started: true, enabled: false, width: 240 });
    saver.request();
    await wait(1000);
    expect(saved).toEqual([]);
    render({ started: true, enabled: true, width: 240 });
    await wait(500);
    expect(saved).toEqual([240]);
  });
});
