import { describe, expect, it } from "vitest";

import { type ScrollPos, defaultScrollPos, scrollPosFromRatio } from "../../document/scroll-model";
import {
  buildSession,
  parseSession,
  restoredLayout,
  restoredScrollMaps,
  serializeSession,
  type StoredSession,
  type WorkspaceSnapshot,
} from "./session-record";

const at = (ratio: number, line: number): ScrollPos => ({
  ratio,
  line,
  endLine: line + 2,
  offset: 12,
  blockH: 40,
  atTop: false,
  atTail: false,
});

function snapshot(overrides: Partial<WorkspaceSnapshot> = {}): WorkspaceSnapshot {
  return {
    roots: [{ path: "/w/notes" }, { path: "/w/docs" }],
    openFiles: [
      { path: "/w/notes/b.md", preview: false },
      { path: "/w/notes/a.md", preview: false },
      { path: "/w/docs/p.md", preview: true },
    ],
    currentFile: "/w/docs/p.md",
    rightFile: "/w/notes/a.md",
    mainPositions: new Map([
      ["/w/notes/a.md", at(0.5, 10)],
      ["/w/docs/p.md", at(0.25, 3)],
      ["/w/elsewhere/x.md", at(0.9, 99)],
    ]),
    rightPositions: new Map([["/w/notes/a.md", at(0.75, 20)]]),
    sidebarVisible: true,
    collapsedSections: { openFiles: false, tree: true },
    paneRatio: 0.6,
    sidebarWidth: 280,
    ...overrides,
  };
}

describe("buildSession", () => {
  it("writes every field in record order as compact JSON", () => {
    const text = serializeSession(buildSession(snapshot()));
    expect(text).not.toMatch(/\n| {2}/);
    expect(Object.keys(JSON.parse(text))).toEqual([
      "version",
      "roots",
      "openFiles",
      "previewFile",
      "currentFile",
      "rightFile",
      "scrollRatios",
      "rightScrollRatios",
      "scrollAnchors",
      "rightScrollAnchors",
      "rendererId",
      "sidebarVisible",
      "collapsedSections",
      "paneRatio",
      "sidebarWidth",
    ]);
    expect(Object.keys(JSON.parse(text).scrollAnchors["/w/notes/a.md"])).toEqual([
      "ratio",
      "line",
      "endLine",
      "offset",
      "blockH",
      "atTop",
      "atTail",
    ]);
  });

  it("keeps the preview apart, ratios for every listed file and positions only of listed files", () => {
    const session = buildSession(snapshot());
    expect(session).toMatchObject({
      version: 1,
      roots: ["/w/notes", "/w/docs"],
      openFiles: ["/w/notes/b.md", "/w/notes/a.md"],
      previewFile: "/w/docs/p.md",
      currentFile: "/w/docs/p.md",
      rightFile: "/w/notes/a.md",
      rendererId: "gfm",
      collapsedSections: { openFiles: false, tree: true },
    });
    // b.md has no stored position: 0 in the ratio map, no anchor.
    expect(session.scrollRatios).toEqual({ "/w/notes/b.md": 0, "/w/notes/a.md": 0.5, "/w/docs/p.md": 0.25 });
    expect(session.rightScrollRatios).toEqual({ "/w/notes/a.md": 0.75 });
    expect(Object.keys(session.scrollAnchors)).toEqual(["/w/notes/a.md", "/w/docs/p.md"]);
    expect(session.rightScrollAnchors).toEqual({ "/w/notes/a.md": at(0.75, 20) });
    expect(JSON.stringify(session)).not.toContain("elsewhere");
  });

  it("writes null for empty panes and no preview", () => {
    const session = buildSession(
      snapshot({ openFiles: [], currentFile: null, rightFile: null, roots: [] }),
    );
    expect(session).toMatchObject({ roots: [], openFiles: [], previewFile: null, currentFile: null, rightFile: null });
    expect(session.scrollRatios).toEqual({});
  });

  it("reads back what it wrote", () => {
    const parsed = parseSession(serializeSession(buildSession(snapshot())))!;
    const maps = restoredScrollMaps(parsed);
    expect(maps.main.get("/w/notes/a.md")).toEqual(at(0.5, 10));
    expect(maps.main.get("/w/notes/b.md")).toEqual(defaultScrollPos);
    expect(maps.right.get("/w/notes/a.md")).toEqual(at(0.75, 20));
    expect(maps.right.has("/w/notes/b.md")).toBe(false);
  });
});

describe("parseSession", () => {
  it.each([
    ["nothing stored", null],
    ["not JSON", "{roots:"],
    ["a list", "[1]"],
    ["version 2", '{"version":2,"roots":[]}'],
    ["version as text", '{"version":"1","roots":[]}'],
    ["roots not a list", '{"version":1,"roots":"/w"}'],
    ["roots missing", '{"version":1}'],
    ["null", "null"],
  ])("counts %s as no session", (_, text) => {
    expect(parseSession(text)).toBeNull();
  });

  it("accepts version 1 with a list of roots, other fields unchecked", () => {
    expect(parseSession('{"version":1,"roots":[],"paneRatio":"x"}')).toEqual({ version: 1, roots: [], paneRatio: "x" });
  });
});

describe("restoredLayout", () => {
  const clampWidth = (width: number) => Math.min(480, Math.max(180, width));
  const stored = (fields: Record<string, unknown>) => ({ version: 1, roots: [], ...fields }) as StoredSession;

  it("clamps the pane ratio and the sidebar width", () => {
    expect(restoredLayout(stored({ paneRatio: 0.95, sidebarWidth: 100 }), clampWidth)).toEqual({
      paneRatio: 0.8,
      sidebarWidth: 180,
    });
    expect(restoredLayout(stored({ paneRatio: 0.05, sidebarWidth: 900 }), clampWidth)).toEqual({
      paneRatio: 0.2,
      sidebarWidth: 480,
    });
  });

  it("leaves missing or mistyped fields out and reads the section flags by truthiness", () => {
    expect(
      restoredLayout(
        stored({ sidebarVisible: "no", paneRatio: "0.5", sidebarWidth: null, collapsedSections: { openFiles: 1, tree: 0 } }),
        clampWidth,
      ),
    ).toEqual({ collapsedSections: { openFiles: true, tree: false } });
    expect(restoredLayout(stored({ sidebarVisible: false, collapsedSections: {} }), clampWidth)).toEqual({
      sidebarVisible: false,
      collapsedSections: { openFiles: false, tree: false },
    });
    expect(restoredLayout(stored({ paneRatio: Number.NaN }), clampWidth)).toEqual({});
  });
});

describe("restoredScrollMaps", () => {
  const stored = (fields: Record<string, unknown>) => ({ version: 1, roots: [], ...fields }) as StoredSession;

  it("takes ratios first and lets a valid anchor replace them", () => {
    const maps = restoredScrollMaps(
      stored({
        scrollRatios: { "/a.md": 0.4, "/b.md": 0.3, "/c.md": "0.2" },
        scrollAnchors: { "/a.md": at(0.41, 7), "/b.md": "broken", "/d.md": { ratio: 1.7, line: 3.9, atTop: "true" } },
        rightScrollRatios: {},
      }),
    );
    expect(maps.main.get("/a.md")).toEqual(at(0.41, 7));
    // Not a valid position: the ratio's stays.
    expect(maps.main.get("/b.md")).toEqual(scrollPosFromRatio(0.3));
    expect(maps.main.has("/c.md")).toBe(false);
    expect(maps.main.get("/d.md")).toMatchObject({ ratio: 1, line: 3, atTop: false });
    // An empty right map is still the right pane's own.
    expect(maps.right.size).toBe(0);
  });

  it("gives the right pane the main positions when the record has neither right map", () => {
    const maps = restoredScrollMaps(stored({ scrollRatios: { "/a.md": 0.4 }, scrollAnchors: { "/b.md": at(0.1, 1) } }));
    expect([...maps.right.entries()]).toEqual([...maps.main.entries()]);
    expect(maps.right.get("/a.md")).toEqual(scrollPosFromRatio(0.4));
  });

  it("uses the right maps when only one of them is present", () => {
    const maps = restoredScrollMaps(stored({ scrollRatios: { "/a.md": 0.4 }, rightScrollAnchors: { "/a.md": at(0.9, 50) } }));
    expect(maps.right.get("/a.md")).toEqual(at(0.9, 50));
    expect(maps.main.get("/a.md")).toEqual(scrollPosFromRatio(0.4));
  });
});
