import { afterEach, describe, expect, it, vi } from "vitest";

import {
  type BlockRect,
  type DocumentText,
  type ScrollPos,
  ScrollKeeper,
  acceptLineTarget,
  blocksHoldPlace,
  clampScrollOffset,
  defaultScrollPos,
  findBlockForLine,
  findTopBlock,
  isOwnScroll,
  positionFromView,
  remapLine,
  remapScrollPos,
  sanitizeScrollPos,
  scaleOffset,
  scrollPosFromRatio,
  tailThreshold,
} from "./scroll-model";

describe("tailThreshold", () => {
  it.each([
    [800, 40],
    [500, 32],
    [0, 32],
    [2000, 100],
  ])("is %d px high → %d px", (height, expected) => {
    expect(tailThreshold(height)).toBe(expected);
  });
});

describe("positionFromView", () => {
  it.each([
    // [name, scrollTop, scrollHeight, clientHeight, ratio, atTop, atTail]
    ["at the top", 0, 2800, 800, 0, true, false],
    ["40 px above the bottom of an 800 px view", 1960, 2800, 800, 0.98, false, true],
    ["41 px above the bottom of an 800 px view", 1959, 2800, 800, 0.9795, false, false],
    ["32 px above the bottom of a 500 px view", 1968, 2500, 500, 0.984, false, true],
    ["33 px above the bottom of a 500 px view", 1967, 2500, 500, 0.9835, false, false],
    ["at the very bottom", 2000, 2800, 800, 1, false, true],
    ["in a document that does not scroll", 0, 600, 800, 0, true, false],
    ["in the middle", 1000, 2800, 800, 0.5, false, false],
  ])("%s", (_name, scrollTop, scrollHeight, clientHeight, ratio, atTop, atTail) => {
    const pos = positionFromView({ scrollTop, scrollHeight, clientHeight });
    expect(pos).toEqual({ ratio, line: null, endLine: null, offset: 0, blockH: 0, atTop, atTail });
  });
});

describe("scrollPosFromRatio", () => {
  it.each([
    ["0", 0, 0, true],
    ["0.4", 0.4, 0.4, false],
    ["1", 1, 1, false],
    ["above 1", 1.5, 1, false],
    ["below 0", -2, 0, true],
    ["NaN", NaN, 0, true],
    ["Infinity", Infinity, 0, true],
  ])("of %s", (_name, input, ratio, atTop) => {
    expect(scrollPosFromRatio(input)).toEqual({ ...defaultScrollPos, ratio, atTop });
  });

  it("never anchors to a line", () => {
    const pos = scrollPosFromRatio(0.4);
    expect([pos.line, pos.endLine, pos.atTail]).toEqual([null, null, false]);
  });
});

describe("sanitizeScrollPos", () => {
  it.each([
    [
      "a mixed record",
      { ratio: 1.7, line: 3.9, endLine: -1, atTop: "true", atTail: true, offset: -4, blockH: "12" },
      { ratio: 1, line: 3, endLine: null, offset: 0, blockH: 0, atTop: false, atTail: true },
    ],
    [
      "a valid record",
      { ratio: 0.25, line: 12, endLine: 14, offset: 30.5, blockH: 80, atTop: false, atTail: false },
      { ratio: 0.25, line: 12, endLine: 14, offset: 30.5, blockH: 80, atTop: false, atTail: false },
    ],
    [
      "an empty record",
      {},
      { ratio: 0, line: null, endLine: null, offset: 0, blockH: 0, atTop: false, atTail: false },
    ],
    [
      "non-finite numbers",
      { ratio: NaN, line: Infinity, endLine: NaN, offset: Infinity, blockH: -Infinity, atTop: 1 },
      { ratio: 0, line: null, endLine: null, offset: 0, blockH: 0, atTop: false, atTail: false },
    ],
    [
      "numbers given as strings",
      { ratio: "0.5", line: "4", endLine: "6", atTop: "false" },
      { ratio: 0, line: null, endLine: null, offset: 0, blockH: 0, atTop: false, atTail: false },
    ],
  ])("makes %s valid", (_name, input, expected) => {
    expect(sanitizeScrollPos(input)).toEqual(expected);
  });

  it.each([
    ["a number", 0.5],
    ["null", null],
    ["undefined", undefined],
    ["a string", "{}"],
    ["a boolean", true],
    ["an array", [0.5, 3]],
  ])("drops %s", (_name, input) => {
    expect(sanitizeScrollPos(input)).toBeNull();
  });
});

describe("remapLine", () => {
  const lines = Array.from({ length: 30 }, (_, i) => `line ${i}`);
  const old = lines.join("\n");
  const withLines = (at: number, remove: number, ...insert: string[]) => {
    const copy = [...lines];
    copy.splice(at, remove, ...insert);
    return copy.join("\n");
  };
  const ten = Array.from({ length: 10 }, (_, i) => `new ${i}`);

  it.each([
    ["text appended at the end", old + "\nmore\nand more", 20, 20],
    ["ten lines inserted above", withLines(5, 0, ...ten), 20, 30],
    ["ten lines inserted right above", withLines(20, 0, ...ten), 20, 30],
    ["ten lines inserted below", withLines(25, 0, ...ten), 20, 20],
    ["ten lines inserted just below", withLines(21, 0, ...ten), 20, 20],
    ["three lines deleted above", withLines(2, 3), 20, 17],
    ["the line itself rewritten", withLines(20, 1, "rewritten"), 20, null],
    ["the line inside a rewritten section", withLines(18, 5, "one", "two"), 20, null],
    ["the line itself deleted", withLines(20, 1), 20, null],
    ["an unchanged text, even past its end", old, 999, 999],
    ["a line below 0", old + "\nmore", -1, null],
    ["a line that is not a number", old + "\nmore", NaN, null],
  ])("follows %s", (_name, next, line, expected) => {
    expect(remapLine(old, next, line)).toBe(expected);
  });

  it.each([
    // The final empty "line" after a trailing break belongs to the tail.
    ["a line added before a trailing break", "a\nb\n", "a\nb\nc\n", [0, 1, 3]],
    // Head and tail must not overlap, or deleted lines would map onto kept ones.
    ["lines deleted where head and tail repeat", "x\ny\nx", "x", [0, null, null]],
    ["a line inserted among repeats", "x\nx", "x\nx\nx", [0, 1]],
  ])("handles %s", (_name, before, after, expected) => {
    expect(expected.map((_, line) => remapLine(before, after, line))).toEqual(expected);
  });
});

describe("remapScrollPos", () => {
  const old = Array.from({ length: 30 }, (_, i) => `line ${i}`).join("\n");
  const pos: ScrollPos = { ratio: 0.5, line: 20, endLine: 23, offset: 12, blockH: 60, atTop: false, atTail: false };

  it.each([
    ["moves line and end line together", "a\nb\nc\n" + old, { line: 23, endLine: 26 }],
    ["keeps both below an append", old + "\nmore", { line: 20, endLine: 23 }],
    ["drops both when the block was edited", old.replace("line 20", "edited"), { line: null, endLine: null }],
  ])("%s", (_name, next, expected) => {
    expect(remapScrollPos(pos, old, next)).toEqual({ ...pos, ...expected });
  });

  it("leaves an unknown end line unknown", () => {
    expect(remapScrollPos({ ...pos, endLine: null }, old, "a\n" + old)).toMatchObject({ line: 21, endLine: null });
  });
});

describe("scaleOffset", () => {
  it.each([
    ["an offset that still fits", 30, 50, 100, 30],
    ["an offset scaled with its block", 150, 200, 100, 75],
    ["an offset into a block of unknown old height", 150, 0, 100, 99],
    ["an offset at the new height", 100, 200, 100, 50],
    ["an offset just inside the new height", 99.5, 200, 100, 99.5],
    ["an offset past the block's end, kept past its new end", 150, 120, 100, 130],
    ["an offset just past the block's end, its height unchanged", 45, 40, 40, 45],
    ["a zero offset", 0, 200, 100, 0],
    ["a negative offset", -5, 200, 100, 0],
    ["an offset that is not a number", NaN, 200, 100, 0],
    ["a block that lost its height", 150, 200, 0, 0],
    ["a block height that is not a number", 150, 200, NaN, 0],
  ])("%s", (_name, offset, oldH, newH, expected) => {
    expect(scaleOffset(offset, oldH, newH)).toBe(expected);
  });
});

describe("findBlockForLine", () => {
  // A list at 0 with its item and paragraph, a heading at 3, a quote and its paragraph at 5, a table at 9.
  const starts = [0, 0, 0, 3, 5, 5, 9];

  it.each([
    ["the innermost of three blocks on line 0", 0, { index: 2, exact: true }],
    ["the innermost of two blocks on line 5", 5, { index: 5, exact: true }],
    ["the block before a line inside it", 4, { index: 3, exact: false }],
    ["the last block for a line past it", 12, { index: 6, exact: false }],
    ["the last block exactly", 9, { index: 6, exact: true }],
    ["no block for a line before the first", -1, null],
    ["no block for NaN", NaN, null],
  ])("finds %s", (_name, line, expected) => {
    expect(findBlockForLine(starts, line)).toEqual(expected);
  });

  it.each([
    ["an empty list", [], 3, null],
    ["a list starting after the line", [4, 6], 3, null],
    ["a single block", [2], 7, { index: 0, exact: false }],
    ["two blocks on one line", [2, 2], 2, { index: 1, exact: true }],
  ])("in %s", (_name, list, line, expected) => {
    expect(findBlockForLine(list, line)).toEqual(expected);
  });
});

describe("findTopBlock", () => {
  // A paragraph, then a list from 50 to 90 whose item ends at 70, then a paragraph.
  const rects: BlockRect[] = [
    { top: 0, bottom: 40 },
    { top: 50, bottom: 90 },
    { top: 50, bottom: 70 },
    { top: 100, bottom: 140 },
  ];
  const rect = (i: number) => rects[i] as BlockRect;

  describe.each([0, 2, 3, 99, -5, NaN])("from hint %s", (hint) => {
    it.each([
      ["above the first block", -10, { index: 0, offset: 0 }],
      ["at the first block's top", 0, { index: 0, offset: 0 }],
      ["straddling the first block", 10, { index: 0, offset: 10 }],
      ["in the gap after the first block", 45, { index: 0, offset: 45 }],
      ["at the first block's bottom", 40, { index: 0, offset: 40 }],
      ["straddling nested blocks", 60, { index: 2, offset: 10 }],
      ["below the inner block, inside the outer one", 80, { index: 2, offset: 30 }],
      ["straddling the last block", 120, { index: 3, offset: 20 }],
      ["below the last block", 200, { index: 3, offset: 39 }],
    ])("edge %s", (_name, y, expected) => {
      expect(findTopBlock(rects.length, rect, y, hint)).toEqual(expected);
    });
  });

  it.each([
    ["no blocks", 0],
    ["a negative count", -1],
  ])("finds nothing among %s", (_name, count) => {
    expect(findTopBlock(count, rect, 10, 0)).toBeNull();
  });

  it("keeps the offset inside a block of fractional height", () => {
    expect(findTopBlock(1, () => ({ top: 0, bottom: 10.5 }), 10.2, 0)).toEqual({ index: 0, offset: 9.5 });
  });

  it("reads only the blocks near its hint", () => {
    const read = vi.fn((i: number) => ({ top: i * 20, bottom: i * 20 + 15 }));
    expect(findTopBlock(10_000, read, 5_005, 249)).toEqual({ index: 250, offset: 5 });
    expect(read.mock.calls.length).toBeLessThanOrEqual(4);
  });
});

describe("clampScrollOffset", () => {
  it.each([
    [120, 500, 120],
    [-3, 500, 0],
    [900, 500, 500],
    [NaN, 500, 0],
    [Infinity, 500, 0],
    [40, 0, 0],
  ])("%s in a range of %s is %s", (wanted, range, expected) => {
    expect(clampScrollOffset(wanted, range)).toBe(expected);
  });
});

describe("isOwnScroll", () => {
  it.each([
    [null, 100, false],
    [100, 100, true],
    [100, 101, true],
    [100.4, 99.5, true],
    [100, 101.5, false],
    [100, 40, false],
  ])("target %s, offset %s → %s", (target, offset, expected) => {
    expect(isOwnScroll(target, offset)).toBe(expected);
  });
});

describe("acceptLineTarget", () => {
  // An 800 px view tolerates 2400 px between line and fraction targets.
  it.each([
    ["a near exact match", 1000, 900, true, false, true],
    ["a far exact match, trusted", 5000, 900, true, true, true],
    ["a far exact match, untrusted", 5000, 900, true, false, false],
    ["a far inexact match, trusted", 5000, 900, false, true, false],
    ["a match exactly three screens away", 3300, 900, false, false, true],
    ["a target that is not a number", NaN, 900, true, true, false],
  ])("%s", (_name, lineTarget, fraction, exact, trusted, expected) => {
    expect(acceptLineTarget(lineTarget, fraction, exact, trusted, 800)).toBe(expected);
  });
});

/**
 * jsdom lays nothing out, so the fixture gives the scroller and every block
 * the geometry a browser would: blocks at fixed places in the document, moved
 * up by the scroll offset, the view's top edge at `VIEW_TOP` in the window.
 */
const VIEW_TOP = 100;
const VIEW_HEIGHT = 800;

interface FakeBlock {
  line: number;
  end?: number;
  /** Place in the document, CSS pixels from its top. */
  top: number;
  height: number;
  /** Index of the enclosing block in the same list. */
  parent?: number;
  tag?: string;
}

function rectOf(top: number, height: number): DOMRect {
  return { top, bottom: top + height, height, left: 0, right: 0, width: 0, x: 0, y: top } as DOMRect;
}

function fixture() {
  const scroller = document.createElement("div");
  const body = document.createElement("div");
  scroller.append(body);
  document.body.append(scroller);
  let scrollTop = 0;
  let scrollHeight = VIEW_HEIGHT;
  let blockReads = 0;
  Object.defineProperties(scroller, {
    // Like a browser, the view keeps its offset inside the scroll range.
    scrollTop: {
      get: () => scrollTop,
      set: (v: number) => (scrollTop = Math.max(0, Math.min(v, scrollHeight - VIEW_HEIGHT))),
    },
    scrollHeight: { get: () => scrollHeight },
    clientHeight: { get: () => VIEW_HEIGHT },
  });
  scroller.getBoundingClientRect = () => rectOf(VIEW_TOP, VIEW_HEIGHT);

  const report = vi.fn<(pos: ScrollPos) => void>();
  const keeper = new ScrollKeeper(scroller, body, report);

  return {
    scroller,
    body,
    keeper,
    report,
    get scrollTop() {
      return scrollTop;
    },
    get blockReads() {
      return blockReads;
    },
    /** Replaces the document; `height` is the document's full height. */
    show(blocks: FakeBlock[], height: number) {
      body.replaceChildren();
      this.append(blocks, height);
    },
    /**
     * Adds top-level blocks after those shown (`parent` indexes `blocks`),
     * as the rest of a document arriving below; `height` is the new full height.
     */
    append(blocks: FakeBlock[], height: number) {
      const elements: HTMLElement[] = [];
      for (const block of blocks) {
        const element = document.createElement(block.tag ?? "p");
        element.setAttribute("data-source-line", String(block.line));
        if (block.end !== undefined) element.setAttribute("data-source-line-end", String(block.end));
        // Reads the block's fields each time, so a test can move or fold it.
        // Like a browser, a block taken out of the document has an empty rectangle.
        element.getBoundingClientRect = () => {
          blockReads++;
          return element.isConnected ? rectOf(VIEW_TOP + block.top - scrollTop, block.height) : rectOf(0, 0);
        };
        (block.parent === undefined ? body : (elements[block.parent] as HTMLElement)).append(element);
        elements.push(element);
      }
      scrollHeight = Math.max(VIEW_HEIGHT, height);
    },
    /** A scroll by the reader: the offset changes, then the scroll event arrives. */
    scrollTo(offset: number) {
      scroller.scrollTop = offset;
      keeper.handleScroll();
    },
  };
}

/**
 * A document of one-line paragraphs separated by blank lines, paragraph i on
 * line 2i, 40 px high every 50 px; `layout` gives the same blocks as the pane
 * would see them.
 */
function paragraphs(texts: string[], path = "/notes/a.md") {
  const content = texts.join("\n\n") + "\n";
  const blocks: FakeBlock[] = texts.map((_, i) => ({ line: 2 * i, end: 2 * i + 1, top: i * 50, height: 40 }));
  return { doc: { path, content } satisfies DocumentText, blocks, height: texts.length * 50 };
}

const names = (count: number, prefix = "para") => Array.from({ length: count }, (_, i) => `${prefix} ${i}`);

describe("blocksHoldPlace", () => {
  // First pieces of a document still arriving: lines 40-59, behind a block with no line marks.
  const body = document.createElement("div");
  body.innerHTML =
    '<div class="gap"></div><p data-source-line="40" data-source-line-end="42"></p><ul data-source-line="43" data-source-line-end="59"><li data-source-line="43" data-source-line-end="44"></li></ul>';
  const text = "line\n".repeat(99) + "last";
  const at = (over: Partial<ScrollPos>): ScrollPos => ({ ...defaultScrollPos, atTop: false, ratio: 0.4, line: 50, endLine: 51, ...over });
  it.each([
    ["a line among them", at({ line: 40 }), true],
    ["the last line of the last block", at({ line: 58 }), true],
    ["a line above them", at({ line: 39 }), false],
    ["the line after them", at({ line: 59 }), false],
    // By its fraction: of 100 lines, 0.45 names line 45, 0.25 line 25.
    ["a place by its fraction alone, on them", at({ line: null, ratio: 0.45 }), true],
    ["a place by its fraction alone, above them", at({ line: null, ratio: 0.25 }), false],
    ["the top of the document", at({ line: null, ratio: 0, atTop: true }), true],
    ["its end", at({ line: 99, ratio: 1, atTail: true }), true],
  ])("%s", (_case, pos, held) => {
    expect(blocksHoldPlace(body, pos, text)).toBe(held);
  });
  it("holds nothing when no block has line marks", () => {
    expect(blocksHoldPlace(document.createElement("div"), at({}), text)).toBe(false);
  });
});

describe("ScrollKeeper", () => {
  afterEach(() => {
    document.body.replaceChildren();
  });

  /** Shows `texts`, runs a render pass from `pos` and returns the fixture. */
  function rendered(texts: string[], pos: ScrollPos = defaultScrollPos) {
    const f = fixture();
    const { doc, blocks, height } = paragraphs(texts);
    f.show(blocks, height);
    f.keeper.renderPass(pos, null, doc);
    return Object.assign(f, { doc });
  }

  describe("hold", () => {
    it("while the document is out of the page but for the screen, never moves the view, takes the reader's scrolls on the blocks that stay, and lets go at the next render pass", () => {
      const f = rendered(names(200));
      f.scrollTo(40 * 50 + 15);
      const place = f.keeper.captureIfScrolled() as ScrollPos;
      // All but the blocks on screen leave the page.
      const onScreen = Array.from(f.body.children).slice(40, 60);
      f.body.replaceChildren(...onScreen);
      f.keeper.hold();
      f.report.mockClear();
      f.keeper.keepPlace();
      f.keeper.afterDiagrams();
      expect(f.scrollTop).toBe(40 * 50 + 15);
      expect(f.report).not.toHaveBeenCalled();
      // The reader scrolls over the blocks standing in: measured on them, not on those gone.
      f.scrollTo(45 * 50 + 5);
      const moved = f.keeper.captureIfScrolled();
      expect(moved).toMatchObject({ line: 90, endLine: 91, offset: 5, blockH: 40 });
      expect(f.report).toHaveBeenLastCalledWith(moved);
      expect(f.keeper.userScrolled).toBe(true);
      // Beyond the kept blocks, in the gaps standing in for the rest, no text is at the edge: the place stays.
      f.report.mockClear();
      for (const offset of [30 * 50, 60 * 50 + 10, 90 * 50]) {
        f.scrollTo(offset);
        expect(f.keeper.captureIfScrolled()).toEqual(moved);
      }
      expect(f.report).not.toHaveBeenCalled();
      f.scrollTo(45 * 50 + 5);
      f.keeper.keepPlace();
      expect(f.scrollTop).toBe(45 * 50 + 5);
      // The new document's render pass puts the view on the place it is given and lets go.
      const next = paragraphs(names(200, "new"));
      f.show(next.blocks, next.height);
      f.keeper.renderPass(place, null, next.doc);
      expect(f.scrollTop).toBe(40 * 50 + 15);
      expect(f.keeper.userScrolled).toBe(false);
      f.scrollTo(50 * 50);
      expect(f.keeper.captureIfScrolled()).toMatchObject({ line: 100, offset: 0 });
    });
  });

  describe("takeReaderPlace", () => {
    it("takes a scroll no frame has captured, also one whose event has not come, and answers null when the reader did not scroll", () => {
      const f = rendered(names(200));
      expect(f.keeper.takeReaderPlace()).toBeNull();
      f.keeper.renderPass({ ...defaultScrollPos, atTop: false, line: 20, endLine: 21, offset: 0, blockH: 40 }, f.doc, f.doc);
      expect(f.scrollTop).toBe(10 * 50);
      expect(f.keeper.takeReaderPlace()).toBeNull();
      // A wheel turn moved the view; its scroll event is still to come.
      f.scroller.scrollTop = 12 * 50 + 7;
      expect(f.keeper.takeReaderPlace()).toMatchObject({ line: 24, offset: 7 });
      f.scrollTo(13 * 50);
      expect(f.keeper.takeReaderPlace()).toMatchObject({ line: 26, offset: 0 });
    });
  });

  describe("capture", () => {
    it("anchors to the block at the top edge and reports the position", () => {
      const f = rendered(names(200));
      f.scrollTo(40 * 50 + 15);
      const pos = f.keeper.captureIfScrolled();
      const expected = { ratio: 2015 / 9200, line: 80, endLine: 81, offset: 15, blockH: 40, atTop: false, atTail: false };
      expect(pos).toEqual(expected);
      expect(f.report).toHaveBeenLastCalledWith(expected);
    });

    it.each([
      ["at the top", 0, { atTop: true, atTail: false, ratio: 0 }],
      ["within 40 px of the bottom", 9200 - 40, { atTop: false, atTail: true, ratio: 9160 / 9200 }],
    ])("keeps no line %s", (_name, offset, expected) => {
      const f = rendered(names(200));
      f.scrollTo(offset);
      f.scrollTo(offset); // a second event at the same place is the reader's too
      expect(f.keeper.captureIfScrolled()).toEqual({ ...expected, line: null, endLine: null, offset: 0, blockH: 0 });
    });

    it("anchors an edge in the gap between blocks to the block above, past its end, and puts it back to the pixel", () => {
      const f = rendered(names(200));
      f.scrollTo(40 * 50 + 45);
      const pos = f.keeper.captureIfScrolled();
      expect(pos).toMatchObject({ line: 80, endLine: 81, offset: 45, blockH: 40 });
      f.scrollTo(0);
      f.keeper.renderPass(pos as ScrollPos, f.doc, f.doc);
      expect(f.scrollTop).toBe(40 * 50 + 45);
    });

    it("anchors to the innermost of nested blocks and takes its end line", () => {
      const f = fixture();
      f.show(
        [
          { line: 0, end: 2, top: 0, height: 300 },
          { line: 3, end: 9, top: 300, height: 200, tag: "ul" },
          { line: 3, end: 5, top: 300, height: 100, parent: 1, tag: "li" },
          { line: 3, end: 4, top: 300, height: 60, parent: 2 },
          { line: 5, end: 9, top: 400, height: 100, parent: 1, tag: "li" },
          { line: 10, end: 11, top: 500, height: 2000 },
        ],
        2500,
      );
      f.keeper.renderPass(defaultScrollPos, null, { path: "/a.md", content: "" });
      f.scrollTo(320);
      expect(f.keeper.captureIfScrolled()).toMatchObject({ line: 3, endLine: 4, offset: 20, blockH: 60 });
    });

    it("reads only a few blocks per capture while the reader scrolls", () => {
      const f = rendered(names(2000));
      f.scrollTo(29_900);
      f.keeper.captureIfScrolled(); // the first capture walks from the start
      const readsPerCapture: number[] = [];
      for (let offset = 30_000; offset < 60_000; offset += 137) {
        f.scrollTo(offset);
        const before = f.blockReads;
        f.keeper.captureIfScrolled();
        readsPerCapture.push(f.blockReads - before);
      }
      expect(Math.max(...readsPerCapture)).toBeLessThanOrEqual(8);
    });

    it("leaves out blocks inside a closed details and finds them once it opens", () => {
      const f = fixture();
      const inside: FakeBlock[] = [
        { line: 21, end: 23, top: 1030, height: 0, parent: 1 },
        { line: 24, end: 26, top: 1030, height: 0, parent: 1 },
      ];
      const details: FakeBlock = { line: 20, end: 27, top: 1000, height: 30, tag: "details" };
      const after: FakeBlock = { line: 30, end: 31, top: 1030, height: 3000 };
      f.show([{ line: 0, end: 19, top: 0, height: 1000 }, details, ...inside, after], 4030);
      f.keeper.renderPass(defaultScrollPos, null, { path: "/a.md", content: "" });
      expect(f.keeper.indexedBlocks).toBe(3);

      // Opening it gives its blocks a height and pushes the rest down.
      Object.assign(details, { height: 430 });
      Object.assign(inside[0]!, { height: 200 });
      Object.assign(inside[1]!, { top: 1230, height: 200 });
      Object.assign(after, { top: 1430 });
      f.keeper.rebuildIndex();
      f.scrollTo(1250);
      expect(f.keeper.captureIfScrolled()).toMatchObject({ line: 24, endLine: 26, offset: 20 });
    });

    it("indexes pieces inserted below and above the first ones as a rebuild would, footnotes left out", () => {
      const f = fixture();
      // Paragraphs on lines 0..10, then notes written on lines 3 and 9, shown last.
      const lines = [0, 2, 4, 6, 8, 10, 3, 9];
      f.show(
        lines.map((line, i) => ({ line, end: line + 1, top: i * 1000, height: 900 })),
        8000,
      );
      const nodes = Array.from(f.body.childNodes);
      // As the pieces arrive: the first ones, the notes alone below them, then above.
      f.keeper.indexInserted(nodes.slice(2, 6));
      f.keeper.indexInserted(nodes.slice(6, 8));
      f.keeper.indexInserted(nodes.slice(0, 2), true);
      expect(f.keeper.indexedBlocks).toBe(6);
      for (const [offset, line] of [
        [10, 0],
        [1500, 2],
        [4200, 8],
        [5100, 10],
      ] as const) {
        f.scrollTo(offset);
        expect(f.keeper.captureIfScrolled()?.line, `at ${offset}`).toBe(line);
      }
    });

    it("indexes the first pieces that replace a preview on their own, not after the preview's gone blocks", () => {
      const f = fixture();
      // A big document opened at its top shows a preview of its start; the reader scrolls in it.
      const preview = paragraphs(names(120));
      f.show(preview.blocks, preview.height);
      f.keeper.renderPass(defaultScrollPos, null, preview.doc, true);
      f.scrollTo(10 * 50 + 15);
      expect(f.keeper.captureIfScrolled()).toMatchObject({ line: 20, offset: 15 });
      // The first pieces take its place: the same blocks at the top, laid out alike, then more.
      const whole = paragraphs(names(400));
      f.show(whole.blocks.slice(0, 150), 150 * 50);
      f.keeper.indexInserted(Array.from(f.body.childNodes));
      expect(f.keeper.indexedBlocks).toBe(150);
      expect(f.keeper.capture()).toMatchObject({ line: 20, endLine: 21, offset: 15, blockH: 40 });
    });

    it("leaves out blocks whose lines fall back, such as footnotes shown at the end", () => {
      const f = fixture();
      // Notes written on lines 2 and 4 are shown after the paragraph of line 40.
      f.show(
        [
          { line: 0, end: 1, top: 0, height: 1000 },
          { line: 40, end: 41, top: 1000, height: 1000 },
          { line: 2, end: 3, top: 2000, height: 1000 },
          { line: 4, end: 5, top: 3000, height: 1000 },
        ],
        4000,
      );
      f.keeper.renderPass(defaultScrollPos, null, { path: "/a.md", content: "" });
      expect(f.keeper.indexedBlocks).toBe(2);
      f.scrollTo(1500);
      expect(f.keeper.captureIfScrolled()).toMatchObject({ line: 40, offset: 500 });
    });

    it("holds a place whose block was rewritten on the block its fraction names while the rest arrives, then gives the whole its fraction", () => {
      const f = fixture();
      const old = paragraphs(names(200));
      const rewritten = paragraphs(names(200, "new"));
      // The first pieces, paragraphs 90 to 129, are in alone, from the top of the document element.
      const part = rewritten.blocks.slice(90, 130).map((block) => ({ ...block, top: block.top - 90 * 50 }));
      f.show(part, 40 * 50);
      // The reader was halfway down, on a paragraph the tool rewrote: no line carries over.
      const reading: ScrollPos = { ...defaultScrollPos, atTop: false, ratio: 0.5, line: 200, endLine: 201, offset: 10, blockH: 40 };
      f.keeper.renderPass(reading, old.doc, rewritten.doc, true);
      expect(f.keeper.position.line).toBeNull();
      // Paragraph 100, on line 200 of 401, at the top edge.
      expect(f.scrollTop).toBe(10 * 50);
      // The rest below goes in: the view stays.
      const below = rewritten.blocks.slice(130).map((block) => ({ ...block, top: block.top - 90 * 50 }));
      f.append(below, 110 * 50);
      f.keeper.indexInserted(Array.from(f.body.childNodes).slice(40));
      f.keeper.keepPlace();
      expect(f.scrollTop).toBe(10 * 50);
      // The part above goes in: the view follows paragraph 100 down.
      f.keeper.aboveInserting();
      for (const block of [...part, ...below]) block.top += 90 * 50;
      f.append(rewritten.blocks.slice(0, 90), rewritten.height);
      f.keeper.indexInserted(Array.from(f.body.childNodes).slice(110), true);
      f.keeper.aboveInserted();
      expect(f.scrollTop).toBe(100 * 50);
      // Whole, the document gets the fraction a render in one pass gives it.
      f.keeper.settle();
      expect(f.scrollTop).toBe(0.5 * (rewritten.height - VIEW_HEIGHT));
    });

    it("does not take the end of a document still arriving for its tail", () => {
      const f = fixture();
      const part = paragraphs(names(60));
      const whole = paragraphs(names(200));
      f.show(part.blocks, part.height);
      f.keeper.renderPass(defaultScrollPos, null, whole.doc, true);
      const bottom = part.height - VIEW_HEIGHT;
      f.scrollTo(bottom);
      expect(f.keeper.captureIfScrolled()).toMatchObject({ atTop: false, atTail: false, line: 2 * Math.floor(bottom / 50) });
      // The rest comes in below; the reader stays on the text they reached.
      f.append(whole.blocks.slice(60), whole.height);
      f.keeper.indexInserted(Array.from(f.body.childNodes).slice(60));
      f.keeper.keepPlace();
      expect(f.scrollTop).toBe(bottom);
      f.keeper.settle();
      expect(f.scrollTop).toBe(bottom);
      // Once the whole is in, its end is the tail again.
      f.scrollTo(whole.height - VIEW_HEIGHT);
      expect(f.keeper.captureIfScrolled()).toMatchObject({ atTail: true, line: null });
    });

    it("keeps the place taken on a document that has just been replaced, until the new one is indexed", () => {
      const f = fixture();
      const preview = paragraphs(names(60));
      f.show(preview.blocks, preview.height);
      f.keeper.renderPass(defaultScrollPos, null, preview.doc, true);
      f.scrollTo(12 * 50 + 15);
      const place = f.keeper.captureIfScrolled();
      expect(place).toMatchObject({ line: 24, offset: 15 });
      // Out of the page, the old blocks measure as empty boxes at the origin (the fixture does as a browser).
      const pieces = paragraphs(names(200));
      f.show(pieces.blocks, pieces.height);
      expect(f.keeper.captureIfScrolled()).toEqual(place);
      f.keeper.renderPass(f.keeper.position, preview.doc, pieces.doc, true);
      expect(f.scrollTop).toBe(12 * 50 + 15);
    });

    it("gives a document without marked blocks only its fraction", () => {
      const f = fixture();
      f.show([], 4000);
      f.keeper.renderPass(defaultScrollPos, null, { path: "/big.md", content: "x" });
      f.scrollTo(1600);
      expect(f.keeper.captureIfScrolled()).toEqual({ ...defaultScrollPos, ratio: 0.5, atTop: false });
    });
  });

  describe("scroll events", () => {
    it("does not capture the model's own scrolls", () => {
      const f = rendered(names(200), { ...defaultScrollPos, ratio: 0.5, atTop: false });
      expect(f.scrollTop).toBe(4600);
      f.keeper.handleScroll();
      expect(f.keeper.userScrolled).toBe(false);
      expect(f.keeper.captureIfScrolled()).toBeNull();
      expect(f.report).not.toHaveBeenCalled();
    });

    it.each([
      ["rounded by up to 1 px", 4601, false],
      ["more than 1 px away", 4602, true],
    ])("treats an own scroll %s as the reader's: %s", (_name, offset, byReader) => {
      const f = rendered(names(200));
      f.keeper.setScrollOffset(4600);
      f.scroller.scrollTop = offset;
      f.keeper.handleScroll();
      expect(f.keeper.userScrolled).toBe(byReader);
    });

    it("forgets its own target after one event", () => {
      const f = rendered(names(200));
      f.keeper.setScrollOffset(4600);
      f.keeper.handleScroll();
      f.keeper.handleScroll(); // e.g. a find jump that landed on the same offset
      expect(f.keeper.userScrolled).toBe(true);
    });

    it.each([
      ["not a number", NaN, 0],
      ["below the range", -50, 0],
      ["past the range", 99_999, 9200],
    ])("keeps an offset that is %s inside the range", (_name, wanted, expected) => {
      const f = rendered(names(200));
      f.keeper.setScrollOffset(wanted);
      expect(f.scrollTop).toBe(expected);
    });
  });

  describe("restore", () => {
    const texts = names(200);
    const reading: ScrollPos = {
      ratio: 2015 / 9200,
      line: 80,
      endLine: 81,
      offset: 15,
      blockH: 40,
      atTop: false,
      atTail: false,
    };

    /** Renders `before`, captures at `offset`, then renders `after` of the same file. */
    function edited(before: string[], after: string[], offset: number) {
      const f = fixture();
      const first = paragraphs(before);
      f.show(first.blocks, first.height);
      f.keeper.renderPass(defaultScrollPos, null, first.doc);
      f.scrollTo(offset);
      const captured = f.keeper.capture();
      const second = paragraphs(after);
      f.show(second.blocks, second.height);
      f.report.mockClear();
      f.keeper.renderPass(captured, first.doc, second.doc);
      return Object.assign(f, { captured });
    }

    it("keeps the same text at the top when ten lines are inserted above", () => {
      const f = edited(texts, [...names(5, "new"), ...texts], 40 * 50 + 15);
      expect(f.report).toHaveBeenCalledOnce();
      expect(f.report).toHaveBeenCalledWith({ ...f.captured, line: 90, endLine: 91 });
      expect(f.scrollTop).toBe(45 * 50 + 15);
      expect(f.keeper.userScrolled).toBe(false);
    });

    it("stays on the same text when text is appended at the end", () => {
      const f = edited(texts, [...texts, ...names(50, "more")], 40 * 50 + 15);
      expect(f.report).toHaveBeenCalledWith(f.captured);
      expect(f.scrollTop).toBe(40 * 50 + 15);
    });

    it("falls back to the fraction when the block at the top was edited", () => {
      // Two paragraphs more, so the fraction target differs from the old block's place.
      const after = [...texts];
      after.splice(40, 1, "rewritten", "and", "extended");
      const f = edited(texts, after, 40 * 50 + 15);
      expect(f.report).toHaveBeenCalledWith({ ...f.captured, line: null, endLine: null });
      expect(f.scrollTop).toBeCloseTo(f.captured.ratio * 9300);
    });

    it("follows the tail when the file grows", () => {
      const f = edited(texts, [...texts, ...names(100, "more")], 9200 - 30);
      expect(f.captured.atTail).toBe(true);
      expect(f.scrollTop).toBe(300 * 50 - VIEW_HEIGHT);
      expect(f.report).not.toHaveBeenCalled();
    });

    it("stays at the top when the file grows above", () => {
      const f = edited(texts, [...names(100, "new"), ...texts], 0);
      expect(f.scrollTop).toBe(0);
    });

    it("scales the offset into a block whose height changed", () => {
      const f = fixture();
      const { doc, blocks, height } = paragraphs(texts);
      blocks[40] = { ...blocks[40]!, height: 100 };
      f.show(blocks, height);
      f.keeper.renderPass({ ...reading, offset: 150, blockH: 200 }, doc, doc);
      expect(f.scrollTop).toBe(40 * 50 + 75);
    });

    it.each([
      // [name, previous path, stored ratio, expected scroll offset]
      // The line target is 2015 px; 3 screens are 2400 px.
      ["a far exact match on the same file", "/notes/a.md", 0.5, 2015],
      ["a far exact match after another file", "/notes/b.md", 0.5, 4600],
      ["a near exact match after another file", "/notes/b.md", 0.2, 2015],
      ["a far exact match on first display", null, 0.5, 4600],
    ])("applies %s accordingly", (_name, previousPath, ratio, expected) => {
      const f = fixture();
      const { doc, blocks, height } = paragraphs(texts);
      f.show(blocks, height);
      const previous = previousPath === null ? null : { path: previousPath, content: doc.content };
      f.keeper.renderPass({ ...reading, ratio }, previous, doc);
      expect(f.scrollTop).toBeCloseTo(expected);
      expect(f.report).not.toHaveBeenCalled();
    });

    it.each([
      ["a near line puts its block at the top", 0.2, 2100],
      ["a far line gives way to the fraction", 0.5, 4600],
    ])("for a line between blocks %s", (_name, ratio, expected) => {
      const f = fixture();
      const { doc, blocks, height } = paragraphs(texts);
      f.show(blocks, height);
      f.keeper.renderPass({ ...reading, line: 85, ratio }, doc, doc);
      expect(f.scrollTop).toBe(expected);
    });

    it("restores by fraction when the line lies before the first block", () => {
      const f = fixture();
      const { doc, blocks, height } = paragraphs(texts);
      f.show(blocks.map((b) => ({ ...b, line: b.line + 10 })), height);
      f.keeper.renderPass({ ...reading, line: 3, ratio: 0.25 }, doc, doc);
      expect(f.scrollTop).toBe(2300);
    });

    it("trusts an exact line again once the reader captured on the new file", () => {
      const f = fixture();
      const { doc, blocks, height } = paragraphs(texts);
      f.show(blocks, height);
      f.keeper.renderPass({ ...reading, ratio: 0.01 }, { path: "/notes/b.md", content: "" }, doc);
      expect(f.keeper.trusted).toBe(false);
      f.scrollTo(500);
      f.keeper.captureIfScrolled();
      expect(f.keeper.trusted).toBe(true);
    });
  });

  describe("after diagrams", () => {
    /** A render pass that carried the anchor over ten inserted lines, then drawings that made block 2 taller. */
    function drawn() {
      const f = fixture();
      const texts = names(200);
      const first = paragraphs(texts);
      f.show(first.blocks, first.height);
      f.keeper.renderPass(defaultScrollPos, null, first.doc);
      f.scrollTo(40 * 50 + 15);
      const captured = f.keeper.captureIfScrolled() as ScrollPos;
      const second = paragraphs([...names(5, "new"), ...texts]);
      f.show(second.blocks, second.height);
      f.keeper.renderPass(captured, first.doc, second.doc);
      f.report.mockClear();
      // A diagram on block 2 grew by 300 px.
      for (const block of second.blocks.slice(3)) block.top += 300;
      second.blocks[2]!.height += 300;
      return f;
    }

    it("applies the remapped anchor again without reporting it twice", () => {
      const f = drawn();
      f.keeper.afterDiagrams();
      expect(f.scrollTop).toBe(45 * 50 + 15 + 300);
      expect(f.report).not.toHaveBeenCalled();
    });

    it("leaves the view alone once the reader has scrolled", () => {
      const f = drawn();
      f.scrollTo(1234);
      f.keeper.afterDiagrams();
      expect(f.scrollTop).toBe(1234);
    });
  });

  describe("when the document changes size (images loading, a narrower window)", () => {
    it.each([
      ["just restored after a reload", false],
      ["after the reader's own scrolling", true],
    ])("keeps the block at the top edge still, %s", (_name, scrolled) => {
      const texts = names(200);
      const f = fixture();
      const first = paragraphs(texts);
      f.show(first.blocks, first.height);
      f.keeper.renderPass(defaultScrollPos, null, first.doc);
      f.scrollTo(40 * 50 + 15);
      const captured = f.keeper.captureIfScrolled() as ScrollPos;
      // A reload that appended text: the anchor comes back exactly...
      const second = paragraphs([...texts, "appended"]);
      f.show(second.blocks, second.height);
      f.keeper.renderPass(captured, first.doc, second.doc);
      expect(f.scrollTop).toBe(2015);
      if (scrolled) {
        f.scrollTo(30 * 50 + 7);
        f.keeper.captureIfScrolled();
      }
      const before = f.scrollTop;
      // ...and then an image in block 1 finishes loading, 108 px taller.
      second.blocks[1]!.height += 108;
      for (const block of second.blocks.slice(2)) block.top += 108;
      f.keeper.keepPlace();
      expect(f.scrollTop).toBe(before + 108);
    });

    it("follows the tail and stays at the top through a change of size", () => {
      const f = rendered(names(200));
      f.scrollTo(9200);
      f.keeper.captureIfScrolled();
      f.keeper.keepPlace();
      expect(f.scrollTop).toBe(9200);
      f.scrollTo(0);
      f.keeper.captureIfScrolled();
      f.keeper.keepPlace();
      expect(f.scrollTop).toBe(0);
    });

    describe("text going in above the reading place", () => {
      /**
       * At paragraph 40, 15 px into it, as a reload put the reader there
       * (no scroll of theirs since); `scroll` moves the view before 3000 px
       * go in above.
       */
      function insertAbove(scroll: (f: ReturnType<typeof fixture>) => void) {
        const f = fixture();
        const { doc, blocks, height } = paragraphs(names(200));
        f.show(blocks, height);
        f.keeper.renderPass(defaultScrollPos, null, doc);
        f.scrollTo(40 * 50 + 15);
        f.keeper.renderPass(f.keeper.captureIfScrolled() as ScrollPos, doc, doc, true);
        scroll(f);
        f.keeper.aboveInserting();
        for (const block of blocks) block.top += 3000;
        f.append([], height + 3000);
        f.keeper.aboveInserted();
        return f;
      }

      it.each([
        ["no scroll", () => {}, 2015, { line: 80, offset: 15 }],
        ["a wheel turn whose scroll event came", (f: ReturnType<typeof fixture>) => f.scrollTo(2015 + 88), 2103, { line: 84, offset: 3 }],
        // The offset moved, the event comes with the next frame.
        ["a wheel turn whose scroll event has not come yet", (f: ReturnType<typeof fixture>) => (f.scroller.scrollTop = 2015 + 88), 2103, { line: 84, offset: 3 }],
      ])("the view goes back on the reader's block: %s", (_name, scroll, at, place) => {
        const f = insertAbove(scroll);
        expect(f.scrollTop).toBe(3000 + at);
        // The scroll event of the model's own restore is not the reader's, and the place stays.
        f.keeper.handleScroll();
        f.keeper.captureIfScrolled();
        expect(f.keeper.position).toMatchObject(place);
        expect(f.scrollTop).toBe(3000 + at);
      });

      it("a jump of the page's made while a document still arrives is kept, also before its scroll event", () => {
        const f = fixture();
        const { doc, blocks, height } = paragraphs(names(200));
        f.show(blocks, height);
        f.keeper.renderPass(scrollPosFromRatio(0.2), null, doc, true);
        // A find hit revealed in the task that completes the document.
        f.scroller.scrollTop = 7000;
        f.keeper.settle();
        expect(f.scrollTop).toBe(7000);
        f.keeper.captureIfScrolled();
        expect(f.keeper.position.line).toBe(280);
      });
    });

    it("leaves a scroll that is not yet captured to the capture that follows it", () => {
      const f = rendered(names(200));
      f.scrollTo(2015);
      f.keeper.captureIfScrolled();
      f.scrollTo(3000);
      f.keeper.keepPlace();
      expect(f.scrollTop).toBe(3000);
    });
  });
});
