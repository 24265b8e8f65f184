import { afterEach, describe, expect, it, vi } from "vitest";

import {
  CURRENT_CLASS,
  clearMatches,
  FindSession,
  findCounterText,
  highlightMatches,
  MARK_CLASS,
  MARKS_PER_SLICE,
  MAX_MARKS,
  wrapIndex,
} from "./find";
import type { FindMessageKey, FindSchedule, FindView } from "./find";
import { linkFileNames } from "./file-links";

const translate = (key: FindMessageKey) => (key === "searchNoHits" ? "0 hits" : key);

function documentOf(html: string): HTMLDivElement {
  const root = document.createElement("div");
  root.innerHTML = html;
  document.body.append(root);
  return root;
}

/** Text nodes under `node`, as strings, so a split that was not merged back shows. */
function textNodes(node: Node): string[] {
  const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
  const out: string[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push((n as Text).data);
  return out;
}

afterEach(() => {
  document.body.replaceChildren();
});

describe("highlightMatches", () => {
  it.each([
    ["every occurrence in one text node", "<p>cat and Cat and CAT</p>", "cat", ["cat", "Cat", "CAT"]],
    ["a query given in capitals", "<p>the Cat sat</p>", "CAT", ["Cat"]],
    ["occurrences side by side", "<p>aaaa</p>", "aa", ["aa", "aa"]],
    ["a word in a code block", "<pre><code>let cat = 1;</code></pre>", "cat", ["cat"]],
    ["text inside a closed details block", "<details><summary>fm</summary><pre>title: cat</pre></details>", "cat", ["cat"]],
    ["a word wholly inside bold", "<p>a <strong>cat</strong> b</p>", "cat", ["cat"]],
    ["nothing across a bold boundary", "<p>con<strong>cat</strong>enate</p>", "concat", []],
    ["nothing across a link boundary", '<p>see <a href="#x">the</a> cat</p>', "the cat", []],
    ["nothing inside a drawing", '<div class="sorvel-mermaid"><svg><text>cat</text><g><text>cat</text></g></svg></div><p>x</p>', "cat", []],
    ["nothing in a drawing's HTML labels", '<svg><foreignObject><div><span>cat</span></div></foreignObject></svg><p>dog</p>', "cat", []],
    ["nothing in hidden MathML", '<span class="katex"><math><semantics><mi>cat</mi></semantics></math><span aria-hidden="true">c</span></span>', "cat", []],
    ["the word beside a drawing", "<svg><text>cat</text></svg><pre><code>cat</code></pre>", "cat", ["cat"]],
    ["punctuation taken literally", "<p>a.b axb a.b</p>", "a.b", ["a.b", "a.b"]],
    ["a character that grows when lower-cased", "<p>İstanbul and istanbul</p>", "stanbul", ["stanbul", "stanbul"]],
  ])("finds %s", (_name, html, query, expected) => {
    const root = documentOf(html);
    const marks = highlightMatches(root, query);
    expect(marks.map((m) => m.textContent)).toEqual(expected);
    expect(root.querySelectorAll(`mark.${MARK_CLASS}`)).toHaveLength(expected.length);
    expect(root.querySelectorAll("svg mark")).toHaveLength(0);
  });

  it("returns the marks in document order, each wrapping exactly the occurrence", () => {
    const root = documentOf("<h1>Alpha beta</h1><ul><li>beta</li><li><em>x beta y</em></li></ul><p>BETA.</p>");
    const marks = highlightMatches(root, "beta");
    expect(marks).toEqual(Array.from(root.querySelectorAll("mark")));
    expect(marks.map((m) => m.parentElement?.localName)).toEqual(["h1", "li", "em", "p"]);
    expect(root.querySelector("em")?.innerHTML).toBe(`x <mark class="${MARK_CLASS}">beta</mark> y`);
    expect(root.textContent).toBe("Alpha betabetax beta yBETA.");
  });

  it("stops at the mark limit, leaving later occurrences unmarked", () => {
    const root = documentOf(`<p>${"ab ".repeat(MAX_MARKS - 1)}</p><p>ab ab ab</p><p>ab</p>`);
    const marks = highlightMatches(root, "ab");
    expect(marks).toHaveLength(MAX_MARKS);
    // The limit falls inside the second paragraph: one of its three is marked.
    expect(root.querySelectorAll("p")[1]?.querySelectorAll("mark")).toHaveLength(1);
    expect(root.querySelectorAll("p")[2]?.querySelector("mark")).toBeNull();
  });

  it("marks nothing for an empty query", () => {
    const root = documentOf("<p>text</p>");
    expect(highlightMatches(root, "")).toEqual([]);
    expect(root.innerHTML).toBe("<p>text</p>");
  });
});

describe("clearMatches", () => {
  it.each([
    ["one paragraph", "<p>one cat, two cats</p>", "cat"],
    ["marks at both ends of a node", "<p>cat in the middle cat</p>", "cat"],
    ["a whole text node", "<p><em>cat</em> and <code>cat</code></p>", "cat"],
    ["a code block", "<pre><code>x = cat(cat)\ny = cat</code></pre>", "cat"],
  ])("restores the original text nodes: %s", (_name, html, query) => {
    const root = documentOf(html);
    const before = textNodes(root);
    const marks = highlightMatches(root, query);
    expect(marks.length).toBeGreaterThan(0);
    clearMatches(marks);
    expect(root.querySelector("mark")).toBeNull();
    expect(root.innerHTML).toBe(html);
    expect(textNodes(root)).toEqual(before);
  });

  it("leaves alone marks whose document has been replaced", () => {
    const root = documentOf("<p>cat</p>");
    const old = highlightMatches(root, "cat");
    const detached = root.firstElementChild as HTMLElement;
    root.innerHTML = "<p>new cat</p>";
    clearMatches(old);
    expect(root.innerHTML).toBe("<p>new cat</p>");
    expect(detached.innerHTML).toBe(`<mark class="${MARK_CLASS}">cat</mark>`);
  });
});

describe("findCounterText", () => {
  it.each([
    [3, 0, "cat", "1/3"],
    [17, 16, "cat", "17/17"],
    [MAX_MARKS - 1, 4, "a", `5/${MAX_MARKS - 1}`],
    [MAX_MARKS, 0, "a", `1/${MAX_MARKS}+`],
    [0, 0, "dog", "0 hits"],
    [0, 0, "   ", ""],
    [0, 0, "", ""],
  ])("count %i, current %i, query %j → %j", (count, current, query, expected) => {
    expect(findCounterText(count, current, query, translate)).toBe(expected);
  });
});

describe("wrapIndex", () => {
  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [1, -1, 3, 0],
    [0, 1, 1, 0],
    [0, -1, 1, 0],
  ])("from %i by %i among %i → %i", (current, delta, count, expected) => {
    expect(wrapIndex(current, delta, count)).toBe(expected);
  });
});

describe("FindSession", () => {
  function session(html: string) {
    const root = documentOf(html);
    const revealed: string[] = [];
    const find = new FindSession((mark) => {
      const all = Array.from(root.querySelectorAll("mark"));
      revealed.push(`${all.indexOf(mark)}`);
    });
    const currentMarks = () =>
      Array.from(root.querySelectorAll("mark")).flatMap((m, i) => (m.classList.contains(CURRENT_CLASS) ? [i] : []));
    return { root, find, revealed, currentMarks };
  }

  it("starts a new query at its first occurrence and scrolls to it", () => {
    const { root, find, revealed, currentMarks } = session("<p>cat cat cat</p>");
    find.reapply(root, "  cat ", true);
    expect([find.count, find.current]).toEqual([3, 0]);
    expect(currentMarks()).toEqual([0]);
    expect(revealed).toEqual(["0"]);
  });

  it("wraps around at both ends when stepping, moving the current class", () => {
    const { root, find, revealed, currentMarks } = session("<p>cat cat cat</p>");
    find.reapply(root, "cat", true);
    find.step(-1);
    expect([find.current, currentMarks()]).toEqual([2, [2]]);
    find.step(1);
    expect([find.current, currentMarks()]).toEqual([0, [0]]);
    find.step(1);
    find.step(1);
    find.step(1);
    expect([find.current, currentMarks()]).toEqual([0, [0]]);
    expect(revealed).toEqual(["0", "2", "0", "1", "2", "0"]);
  });

  it("does nothing when stepping without marks", () => {
    const { root, find, revealed } = session("<p>cat</p>");
    find.reapply(root, "dog", true);
    find.step(1);
    find.step(-1);
    expect([find.count, find.current, revealed]).toEqual([0, 0, []]);
  });

  it("keeps the current index over a new document with the same query, without scrolling", () => {
    const { root, find, revealed, currentMarks } = session("<p>cat cat cat</p>");
    find.reapply(root, "cat", true);
    find.step(1);
    find.step(1);
    // A reload: the render pass replaces the document and drops the old marks.
    find.discard();
    root.innerHTML = "<p>cat cat cat cat</p>";
    find.reapply(root, "cat", true);
    expect([find.count, find.current, currentMarks()]).toEqual([4, 2, [2]]);
    // Another file with fewer occurrences: clamped to the last.
    find.discard();
    root.innerHTML = "<p>cat</p><p>cat</p>";
    find.reapply(root, "cat", true);
    expect([find.count, find.current, currentMarks()]).toEqual([2, 1, [1]]);
    expect(revealed).toEqual(["0", "1", "2"]);
  });

  it("re-applying the same query on the same document leaves one set of marks", () => {
    const { root, find } = session("<p>a cat</p>");
    find.reapply(root, "cat", true);
    find.reapply(root, "cat", true);
    expect(root.innerHTML).toBe(`<p>a <mark class="${MARK_CLASS} ${CURRENT_CLASS}">cat</mark></p>`);
  });

  it("removes every mark on closing, and starts from the first occurrence on reopening", () => {
    const { root, find, revealed } = session("<p>cat <b>cat</b> cat</p>");
    find.reapply(root, "cat", true);
    find.step(1);
    find.reapply(root, "cat", false);
    expect(root.innerHTML).toBe("<p>cat <b>cat</b> cat</p>");
    expect(textNodes(root)).toEqual(["cat ", "cat", " cat"]);
    expect(find.count).toBe(0);
    find.reapply(root, "cat", true);
    expect([find.count, find.current]).toEqual([3, 0]);
    expect(revealed).toEqual(["0", "1", "0"]);
  });

  it("searches nothing for a query of white space", () => {
    const { root, find } = session("<p>a b</p>");
    find.reapply(root, "   ", true);
    expect(find.count).toBe(0);
    expect(root.innerHTML).toBe("<p>a b</p>");
  });
});

describe("FindSession.extend over a document put in by parts", () => {
  /** A document built from `parts` (HTML of top-level blocks), each put in by `put`. */
  function growing() {
    const root = documentOf("");
    const revealed: HTMLElement[] = [];
    const find = new FindSession((mark) => revealed.push(mark));
    /** Puts the blocks of `html` in before `before` (the end when null) and extends the search over them. */
    const put = (html: string, before: Node | null = null) => {
      const holder = document.createElement("div");
      holder.innerHTML = html;
      const blocks = Array.from(holder.childNodes);
      for (const block of blocks) root.insertBefore(block, before);
      find.extend(root, blocks);
      return blocks;
    };
    const marked = () => Array.from(root.querySelectorAll(`mark.${MARK_CLASS}`));
    const current = () => marked().flatMap((m, i) => (m.classList.contains(CURRENT_CLASS) ? [i] : []));
    return { root, find, revealed, put, marked, current };
  }

  /** The marks one search over the finished document makes, as its HTML. */
  function searchedAtOnce(html: string, query: string): string {
    const root = documentOf(html);
    highlightMatches(root, query);
    const out = root.innerHTML;
    root.remove();
    return out;
  }

  it("marks every part in document order, wherever it is put in, as one search over the whole would", () => {
    const { root, find, put, marked } = growing();
    const middle = put("<p>cat 3</p><p>dog</p>");
    find.reapply(root, "cat", true);
    put("<p>cat 5</p><p>cat 6 cat 7</p>");
    put("<h1>cat 1</h1><p>cat 2</p>", middle[0] as Node);
    put("<pre><code>cat 4</code></pre><svg><text>cat</text></svg>", middle[1] as Node);
    const texts = marked().map((m) => (m.nextSibling as Text | null)?.data.trim().split(" ")[0]);
    expect(texts).toEqual(["1", "2", "3", "4", "5", "6", "7"]);
    expect(find.count).toBe(7);
    const whole = "<h1>cat 1</h1><p>cat 2</p><p>cat 3</p><pre><code>cat 4</code></pre><svg><text>cat</text></svg><p>dog</p><p>cat 5</p><p>cat 6 cat 7</p>";
    // The current class aside, the document is marked exactly as at once.
    marked().forEach((m) => m.classList.remove(CURRENT_CLASS));
    expect(root.innerHTML).toBe(searchedAtOnce(whole, "cat"));
  });

  it("finds text at once and again once its names are linked: no name is split, no hit lost or counted twice, the current one kept", () => {
    const { root, find, marked, current } = growing();
    root.innerHTML = "<p>notes 1</p><p>see notes.md and notes 2</p><p>notes 3 notes.md</p><p>notes 4</p>";
    const [, second, third] = Array.from(root.children) as HTMLElement[];
    find.reapply(root, "notes", true);
    // Everything in place is searched at once, the parts whose names are not linked yet too.
    expect(find.count).toBe(6);
    find.step(1);
    find.step(1);
    expect(current()).toEqual([2]);
    // Their names are linked in a later task: what was found in them goes first, and is found again after.
    find.release([second!, third!]);
    expect(second!.querySelector("mark")).toBeNull();
    for (const block of [second!, third!]) linkFileNames(block, "/r/a.md", ["/r"]);
    find.extend(root, [second!, third!]);
    expect(find.count).toBe(6);
    expect(current()).toEqual([2]);
    expect(Array.from(root.querySelectorAll(".sorvel-filelink"), (link) => link.textContent)).toEqual(["notes.md", "notes.md"]);
    expect(root.querySelectorAll("mark mark")).toHaveLength(0);
    // As one search over the linked document marks it.
    marked().forEach((m) => m.classList.remove(CURRENT_CLASS));
    const linked = documentOf("<p>notes 1</p><p>see notes.md and notes 2</p><p>notes 3 notes.md</p><p>notes 4</p>");
    linkFileNames(linked, "/r/a.md", ["/r"]);
    expect(root.innerHTML).toBe(searchedAtOnce(linked.innerHTML, "notes"));
  });

  it.each([
    ["below the blocks given up", 2, "notes", "<p>notes 1</p><p>see notes.md</p><p>notes 3</p><p>notes 4</p>", 2],
    ["above the blocks given up", 0, "notes", "<p>notes 1</p><p>see notes.md</p><p>notes 3</p><p>notes 4</p>", 0],
    ["the one whose text linking breaks", 1, "see notes", "<p>see notes x</p><p>see notes.md</p><p>see notes y</p>", 1],
  ])("keeps the current hit when it lies %s", (_name, steps, query, html, expected) => {
    const { root, find, current } = growing();
    root.innerHTML = html;
    const second = root.children[1] as HTMLElement;
    find.reapply(root, query, true);
    for (let i = 0; i < steps; i++) find.step(1);
    const before = root.querySelector(`.${CURRENT_CLASS}`)?.parentElement;
    find.release([second]);
    linkFileNames(second, "/r/a.md", ["/r"]);
    find.extend(root, [second]);
    // One mark is current, on the same text as before, and the counter says which.
    expect(current()).toHaveLength(1);
    expect(find.current).toBe(Math.min(expected, find.count - 1));
    if (before !== second) expect(root.querySelector(`.${CURRENT_CLASS}`)?.parentElement).toBe(before);
  });

  it("keeps the first 2000 occurrences of the document across parts", () => {
    const { root, find, put, marked } = growing();
    const many = (label: string, n: number) => `<p>${`${label} `.repeat(n)}</p>`;
    const tail = put(many("x", MAX_MARKS - 10));
    find.reapply(root, "x", true);
    expect(find.count).toBe(MAX_MARKS - 10);
    // More at the end than room is left for: the first ten are marked.
    put(many("x", 30));
    expect(find.count).toBe(MAX_MARKS);
    expect(root.lastElementChild?.querySelectorAll("mark")).toHaveLength(10);
    // Full: a part at the end is not even searched, and a part before every mark
    // pushes as many marks off the end.
    put(many("x", 5));
    expect(root.lastElementChild?.querySelector("mark")).toBeNull();
    put(many("x", 25), tail[0] as Node);
    expect(find.count).toBe(MAX_MARKS);
    expect(marked()).toHaveLength(MAX_MARKS);
    expect(marked()).toEqual(Array.from(root.querySelectorAll("mark")));
    const paragraphs = Array.from(root.children).map((p) => p.querySelectorAll("mark").length);
    expect(paragraphs).toEqual([25, MAX_MARKS - 25, 0, 0]);
    // The marks pushed off left their text whole.
    expect(textNodes(root.children[2] as Node)).toEqual(["x ".repeat(30)]);
  }, 60_000);

  it("keeps the current hit on the same occurrence when parts arrive above and below it", () => {
    const { root, find, revealed, put, current } = growing();
    const first = put("<p>cat a</p><p>cat b</p>");
    find.reapply(root, "cat", true);
    find.step(1);
    expect(revealed.map((m) => m.nextSibling?.textContent)).toEqual([" a", " b"]);
    put("<p>cat above</p><p>cat above</p>", first[0] as Node);
    put("<p>cat below</p>");
    expect([find.count, find.current, current()]).toEqual([5, 3, [3]]);
    // Arriving parts never scroll.
    expect(revealed).toHaveLength(2);
    find.step(1);
    expect(revealed.at(-1)?.nextSibling?.textContent).toBe(" below");
  });

  it("brings a reload's current index back as the document fills in, without scrolling", () => {
    const { root, find, revealed, put, current } = growing();
    put("<p>cat cat cat cat cat</p>");
    find.reapply(root, "cat", true);
    find.step(-1);
    // A reload: the first part of the new document holds only two occurrences.
    find.discard();
    root.replaceChildren();
    put("<p>cat cat</p>");
    find.reapply(root, "cat", true);
    expect([find.current, current()]).toEqual([1, [1]]);
    put("<p>cat cat cat cat</p>");
    expect([find.count, find.current, current()]).toEqual([6, 4, [4]]);
    expect(revealed).toHaveLength(2);
  });

  it("shows the first occurrence of a new query once a part brings one", () => {
    const { root, find, revealed, put, current } = growing();
    put("<p>nothing here</p>");
    find.reapply(root, "cat", true);
    expect([find.count, revealed]).toEqual([0, []]);
    put("<p>a cat</p><p>cat</p>");
    expect([find.count, find.current, current()]).toEqual([2, 0, [0]]);
    expect(revealed.map((m) => m.parentElement?.textContent)).toEqual(["a cat"]);
    put("<p>cat</p>");
    expect(revealed).toHaveLength(1);
  });

  it.each([
    ["the bar is closed", (find: FindSession, root: Element) => find.reapply(root, "cat", false)],
    ["the query is only white space", (find: FindSession, root: Element) => find.reapply(root, "  ", true)],
    ["the search was cleared", (find: FindSession, root: Element) => (find.reapply(root, "cat", true), find.clear())],
  ])("marks nothing in new parts when %s", (_name, before) => {
    const { root, find, put, marked } = growing();
    put("<p>cat</p>");
    before(find, root);
    put("<p>cat</p>");
    expect([find.count, marked()]).toEqual([0, []]);
  });

  it("ignores nodes that are not in the document", () => {
    const { root, find, put } = growing();
    put("<p>cat</p>");
    find.reapply(root, "cat", true);
    const loose = document.createElement("p");
    loose.textContent = "cat";
    find.extend(root, [loose, root]);
    expect([find.count, loose.innerHTML]).toEqual([1, "cat"]);
  });
});

describe("FindSession when parts and render passes interleave", () => {
  it("searches a part once however often it is handed over, and a render pass leaves no mark twice", () => {
    const root = documentOf("");
    const find = new FindSession(() => {});
    root.innerHTML = "<p>cat</p>";
    find.reapply(root, "cat", true);
    // A new document: its first part is handed over before the pass discards the old marks.
    root.innerHTML = "<p>a cat</p><p>cat b</p>";
    const parts = Array.from(root.childNodes);
    find.extend(root, parts);
    find.discard();
    find.reapply(root, "cat", true);
    find.extend(root, parts);
    find.extend(root, [parts[0]?.firstChild as Node]);
    expect(find.count).toBe(2);
    expect(root.innerHTML).toBe(`<p>a <mark class="${MARK_CLASS} ${CURRENT_CLASS}">cat</mark></p><p><mark class="${MARK_CLASS}">cat</mark> b</p>`);
    find.clear();
    expect(root.innerHTML).toBe("<p>a cat</p><p>cat b</p>");
  });
});

describe("FindSession on a big document: the screen first, the rest in slices", () => {
  /**
   * Paragraphs laid out 50 px apart (their `data-y`), a screen 100 px high
   * at `screenTop`, and slices that run only when the test says so.
   */
  function laidOut(paragraphs: string[], screenTop = 0) {
    const root = documentOf(paragraphs.map((text, i) => `<p data-y="${i * 50}">${text}</p>`).join(""));
    const where = (node: Node) => Number((node instanceof Element ? node : node.parentElement)?.closest("[data-y]")?.getAttribute("data-y"));
    const view: FindView = {
      band: () => ({ top: screenTop, bottom: screenTop + 100 }),
      extent: (node, start = 0, end = 0) => {
        // As a range would: offsets past the node's text are refused.
        if (node instanceof Text && (start > node.length || end > node.length)) throw new RangeError("offset past the text");
        return { top: where(node), bottom: where(node) + 10 };
      },
    };
    const reads: (() => void)[] = [];
    const later = (work: () => void) => {
      reads.push(work);
      return () => reads.splice(reads.indexOf(work), 1);
    };
    /** Reads the text ahead, as it is once the document has been quiet. */
    const settle = () => {
      while (reads.length > 0) reads.shift()?.();
    };
    const queued: (() => void)[] = [];
    /** For each slice scheduled, whether it was to wait for the next frame. */
    const afterFrames: boolean[] = [];
    const schedule: FindSchedule = (work, afterFrame) => {
      queued.push(work);
      afterFrames.push(afterFrame);
      return () => queued.splice(queued.indexOf(work), 1);
    };
    const revealed: number[] = [];
    const find = new FindSession((mark) => revealed.push(where(mark)), { view, schedule, later });
    const marks = () => Array.from(root.querySelectorAll(`mark.${MARK_CLASS}`));
    /** How many marks each paragraph holds (of them, those of `text` only, when given). */
    const perParagraph = (text?: string) =>
      Array.from(root.children).map((p) => Array.from(p.querySelectorAll("mark")).filter((m) => text === undefined || m.textContent === text).length);
    /** Runs the slices still to come; answers how many marks each made. */
    const runSlices = () => {
      const made: number[] = [];
      while (queued.length > 0) {
        const before = marks().length;
        queued.shift()?.();
        made.push(marks().length - before);
      }
      return made;
    };
    return { root, find, queued, afterFrames, revealed, marks, perParagraph, runSlices, settle };
  }

  const cats = (n: number) => "cat ".repeat(n);
  /** Twenty paragraphs of 30 occurrences: 600 in all, more than are marked at once. */
  const twenty = () => Array.from({ length: 20 }, () => cats(30));

  it("counts every occurrence at once, marks what the reader will see, and the rest in slices", () => {
    const { root, find, revealed, perParagraph, marks, runSlices, queued, afterFrames } = laidOut(twenty(), 500);
    find.reapply(root, "cat", true);
    expect([find.count, find.current, find.marking]).toEqual([600, 0, true]);
    // The first occurrence is scrolled to (y 0): a screen around it is marked, not the one shown before.
    expect(revealed).toEqual([0]);
    expect(perParagraph()).toEqual([30, 30, 30, 30, ...Array(16).fill(0)]);
    expect(marks()[0]?.classList.contains(CURRENT_CLASS)).toBe(true);
    expect(queued).toHaveLength(1);
    const slices = runSlices();
    // How many slices depends on how long each takes (24 ms at most); none holds more than its count.
    expect(slices.length).toBeGreaterThanOrEqual(1);
    expect(Math.max(...slices)).toBeLessThanOrEqual(MARKS_PER_SLICE);
    expect(slices.reduce((sum, n) => sum + n, 0)).toBe(600 - 120);
    // Only the first waits for the frame that shows the screen's marks.
    expect(afterFrames).toEqual([true, ...Array(slices.length - 1).fill(false)]);
    expect([find.marking, marks().length, revealed]).toEqual([false, 600, [0]]);
    marks().forEach((m) => m.classList.remove(CURRENT_CLASS));
    const whole = documentOf(twenty().map((text, i) => `<p data-y="${i * 50}">${text}</p>`).join(""));
    highlightMatches(whole, "cat");
    expect(root.innerHTML).toBe(whole.innerHTML);
  });

  it("marks the screen shown when the query is not new (a reload), without scrolling", () => {
    const { root, find, revealed, perParagraph, runSlices } = laidOut(twenty(), 500);
    find.reapply(root, "cat", true);
    runSlices();
    find.discard();
    root.innerHTML = twenty().map((text, i) => `<p data-y="${i * 50}">${text}</p>`).join("");
    find.reapply(root, "cat", true);
    // 500 to 600 shown, a screen above and below (400 to 700), and the text
    // node just before, which may run into it; the current occurrence too, far as it is.
    expect(perParagraph()).toEqual([30, ...Array(6).fill(0), ...Array(8).fill(30), ...Array(5).fill(0)]);
    find.step(-1);
    find.step(1);
    expect(revealed).toEqual([0, 950, 0]);
  });

  it("passes over occurrences that have no box (a closed section) when it looks for the screen", () => {
    const { root, find, perParagraph, runSlices } = laidOut(twenty(), 500);
    find.reapply(root, "cat", true);
    runSlices();
    find.discard();
    root.innerHTML = twenty().map((text, i) => `<p data-y="${i >= 1 && i <= 9 ? "none" : i * 50}">${text}</p>`).join("");
    find.reapply(root, "cat", true);
    // As in a reload, 400 to 700 and the current occurrence; none of the boxless ones.
    expect(perParagraph()).toEqual([30, ...Array(9).fill(0), ...Array(5).fill(30), ...Array(5).fill(0)]);
    runSlices();
    expect(perParagraph()).toEqual(Array(20).fill(30));
  });

  it("steps at once to a far occurrence whose slice has not come, marking it and its screen", () => {
    const { root, find, revealed, perParagraph, marks, runSlices } = laidOut(twenty());
    find.reapply(root, "cat", true);
    find.step(-1);
    expect([find.current, revealed]).toEqual([599, [0, 950]]);
    expect(perParagraph().slice(15)).toEqual([0, 30, 30, 30, 30]);
    const current = root.querySelector(`mark.${CURRENT_CLASS}`);
    expect(current).toBe(root.lastElementChild?.querySelectorAll("mark")[29]);
    runSlices();
    expect(marks()).toHaveLength(600);
    expect(marks().indexOf(current as Element)).toBe(599);
    expect(root.querySelectorAll(`mark.${CURRENT_CLASS}`)).toHaveLength(1);
  });

  it.each([
    ["the bar closes", (find: FindSession, root: Element) => find.reapply(root, "cat", false)],
    ["the search is cleared", (find: FindSession) => find.clear()],
    ["a render pass replaces the document", (find: FindSession, root: Element) => (find.discard(), root.replaceChildren())],
  ])("makes no more marks once %s", (_name, after) => {
    const { root, find, queued, marks } = laidOut(twenty());
    find.reapply(root, "cat", true);
    after(find, root);
    expect([find.marking, queued.length]).toEqual([false, 0]);
    find.reapply(root, "", true);
    expect(marks()).toHaveLength(0);
    expect(textNodes(root).every((t) => t === cats(30))).toBe(true);
  });

  it.each([
    ["all marks in place", true],
    ["slices still to come", false],
  ])("measures a changed query through the old marks (%s) as it would without them", (_name, sliced) => {
    // Paragraphs of "cat …", then "cab …" from the ninth on: "ca" starts at the
    // same places, but "at" only in the first eight, inside the old marks.
    const texts = Array.from({ length: 20 }, (_, i) => (i < 8 ? cats(40) : "cab ".repeat(40)));
    const { root, find, perParagraph, runSlices, settle, revealed } = laidOut(texts, 500);
    find.reapply(root, "cat", true);
    if (sliced) runSlices();
    settle();
    find.reapply(root, "at", true);
    // As from scratch: the first "at" is scrolled to (y 0), and the screen around it is marked.
    const fresh = laidOut(texts, 500);
    fresh.find.reapply(fresh.root, "at", true);
    expect([find.count, revealed.at(-1), perParagraph("at")]).toEqual([320, 0, fresh.perParagraph()]);
    // The same query on a screen further down: only its screen is measured, through the marks.
    find.reapply(root, "at", false);
    find.reapply(root, "ca", true);
    runSlices();
    find.step(-1);
    expect(find.current).toBe(799);
    expect(perParagraph()).toEqual(Array(20).fill(40));
  });

  it("takes out at once only the old marks on the screen shown, the rest in slices before the new ones go in", () => {
    // Each paragraph: thirty "cat" and, in bold, one "dog".
    const texts = Array.from({ length: 20 }, () => `${cats(30)}<b>dog</b>`);
    const { root, find, perParagraph, runSlices, settle, marks } = laidOut(texts, 500);
    find.reapply(root, "dog", true);
    expect(perParagraph("dog")).toEqual(Array(20).fill(1));
    settle();
    find.reapply(root, "cat", true);
    // "cat" is scrolled to at y 0: the old marks on that screen go now, the others later.
    expect(perParagraph("dog")).toEqual([0, 0, 0, 0, ...Array(16).fill(1)]);
    expect(perParagraph("cat")).toEqual([30, 30, 30, 30, ...Array(16).fill(0)]);
    expect(Array.from(root.querySelectorAll(`mark.${CURRENT_CLASS}`), (m) => m.textContent)).toEqual(["cat"]);
    // A step far down, before the slices: the old marks on the screen it shows go at once too.
    find.step(-1);
    expect([perParagraph("dog").slice(16), perParagraph("cat").slice(16)]).toEqual([
      [0, 0, 0, 0],
      [30, 30, 30, 30],
    ]);
    runSlices();
    expect([perParagraph("dog"), perParagraph("cat"), marks().length]).toEqual([Array(20).fill(0), Array(20).fill(30), 600]);
    // Closing takes out every mark at once, old or new.
    find.reapply(root, "dog", true);
    find.reapply(root, "cat", true);
    find.reapply(root, "cat", false);
    expect(marks()).toHaveLength(0);
    expect(textNodes(root)).toEqual(Array(20).fill([cats(30), "dog"]).flat());
  });

  it("leaves no slice of an old query behind a new one", () => {
    const { root, find, marks, runSlices } = laidOut(twenty());
    find.reapply(root, "cat", true);
    find.reapply(root, "at c", true);
    runSlices();
    expect(new Set(marks().map((m) => m.textContent))).toEqual(new Set(["at c"]));
    expect(find.count).toBe(20 * 29);
    expect(marks()).toHaveLength(20 * 29);
  });

  it("adds parts put in while slices are pending, searching the waiting text once, and keeps the limit", () => {
    const { root, find, marks, perParagraph, runSlices } = laidOut(Array.from({ length: 20 }, () => cats(100)));
    find.reapply(root, "cat", true);
    expect(find.count).toBe(MAX_MARKS);
    // A part at the end finds no room; one at the start pushes five off the end.
    const tail = document.createElement("p");
    tail.textContent = cats(3);
    root.append(tail);
    find.extend(root, [tail]);
    const head = document.createElement("p");
    head.setAttribute("data-y", "-50");
    head.textContent = cats(5);
    root.prepend(head);
    find.extend(root, [head]);
    // A part handed over twice is not searched twice.
    find.extend(root, [root.children[10] as Node]);
    // The current occurrence stays the same one, now the sixth.
    expect([find.count, find.current]).toEqual([MAX_MARKS, 5]);
    runSlices();
    expect(marks()).toHaveLength(MAX_MARKS);
    expect(perParagraph()).toEqual([5, ...Array(19).fill(100), 95, 0]);
    expect(textNodes(root.children[20] as Node).at(-1)).toBe(` ${cats(5)}`);
  });
});

describe("FindSession with the document's text read ahead", () => {
  /**
   * A session whose reading of the text runs only when the test says so
   * (`settle`), as it would once the document has been quiet.
   */
  function reading(html: string) {
    const root = documentOf(html);
    const waiting: (() => void)[] = [];
    const later = (work: () => void) => {
      waiting.push(work);
      return () => {
        const at = waiting.indexOf(work);
        if (at >= 0) waiting.splice(at, 1);
      };
    };
    const find = new FindSession(() => {}, { later });
    const settle = () => {
      while (waiting.length > 0) waiting.shift()?.();
    };
    /** The marks as one walk over the document as it is now would make them. */
    const walked = (query: string) => {
      const copy = root.cloneNode(true) as Element;
      copy.querySelectorAll(`mark.${MARK_CLASS}`).forEach((m) => m.replaceWith(...Array.from(m.childNodes)));
      copy.normalize();
      highlightMatches(copy, query);
      return copy.innerHTML;
    };
    const shown = () => root.innerHTML.replaceAll(` ${CURRENT_CLASS}`, "");
    return { root, find, waiting, settle, walked, shown };
  }

  /** Counts the walks over the document a call makes. */
  function walks(call: () => void): number {
    const spy = vi.spyOn(document, "createTreeWalker");
    try {
      call();
      return spy.mock.calls.length;
    } finally {
      spy.mockRestore();
    }
  }

  it.each([
    ["a character that grows when lower-cased", "<p>İstanbul, <b>İSTANBUL</b> and istanbul</p>", "stanbul"],
    ["a final sigma at the end of a node", "<p>ΟΔΟΣ<b>ΑΒ</b> ΟΔΟΣ ΑΒ</p>", "οδος"],
    ["nothing across node boundaries", "<p>cat<b>cat</b>cat <i>ca</i>t</p>", "tca"],
    ["occurrences at both ends of nodes", "<p>cat<b>cat</b>cat</p><p>cat</p>", "cat"],
    ["nothing in drawings and formulas", '<svg><text>cat</text></svg><p>cat</p><span><math><mi>cat</mi></math></span>', "cat"],
    ["the first 2000 of many nodes", Array.from({ length: 30 }, () => `<p>${"cat ".repeat(100)}</p>`).join(""), "cat"],
    ["a query holding the joining character", "<p>a</p><p>b</p>", "a\u0000b"],
  ])("answers from the text read ahead as a walk would: %s", (_name, html, query) => {
    const { root, find, settle, walked, shown } = reading(html);
    find.reapply(root, "", true);
    settle();
    const expected = walked(query);
    expect(walks(() => find.reapply(root, query, true))).toBe(0);
    expect(shown()).toBe(expected);
    find.reapply(root, query, false);
    expect(root.innerHTML).toBe(html);
  });

  it("reads through its own marks, and a query changed afterwards needs no walk", () => {
    const html = "<p>cat <b>cat</b> scatter</p><p>a cat and a catalogue</p>";
    const { root, find, settle, walked, shown } = reading(html);
    // Typed before the text was read: found by a walk and marked.
    find.reapply(root, "cat", true);
    settle();
    expect(walks(() => find.reapply(root, "at", true))).toBe(0);
    expect(shown()).toBe(walked("at"));
    find.step(1);
    expect(walks(() => find.reapply(root, "a c", true))).toBe(0);
    expect(shown()).toBe(walked("a c"));
    find.reapply(root, "a c", false);
    expect(root.innerHTML).toBe(html);
    expect(textNodes(root)).toEqual(["cat ", "cat", " scatter", "a cat and a catalogue"]);
  });

  it.each([
    ["a text node's text changes", (root: Element) => ((root.querySelector("i")?.firstChild as Text).data = "dog cat")],
    ["a block is put in", (root: Element) => root.insertAdjacentHTML("afterbegin", "<p>cat first</p>")],
    ["a block is taken out", (root: Element) => root.lastElementChild?.remove()],
    ["a file name becomes a link", (root: Element) => {
      const text = root.lastElementChild?.firstChild as Text;
      const link = document.createElement("a");
      link.append(text.splitText(1));
      text.after(link);
    }],
    ["a reload replaces the document", (root: Element, find: FindSession) => {
      find.discard();
      root.innerHTML = "<p>one cat</p><p>concatenate</p>";
    }],
  ])("does not answer from text read before %s", (_name, change) => {
    const { root, find, settle, walked, shown } = reading("<p>cat <b>cat</b> cat</p><p><i>dog</i></p><p>a cat</p>");
    find.reapply(root, "cat", true);
    settle();
    change(root, find);
    find.reapply(root, "cat", true);
    expect(shown()).toBe(walked("cat"));
    // Read again once quiet, it answers the next query from the new text.
    settle();
    expect(walks(() => find.reapply(root, "ca", true))).toBe(0);
    expect(shown()).toBe(walked("ca"));
  });

  it("does not read the text again while the document keeps changing, only at the next query", async () => {
    const { root, find, waiting, settle, walked, shown } = reading("<p>cat</p>");
    find.reapply(root, "", true);
    settle();
    for (let part = 0; part < 3; part++) {
      // Parts of a big document arriving one by one.
      root.insertAdjacentHTML("beforeend", `<p>cat ${part}</p>`);
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(waiting).toHaveLength(0);
    }
    find.reapply(root, "cat", true);
    expect([find.count, shown()]).toEqual([4, walked("cat")]);
    expect(waiting).toHaveLength(1);
  });

  it("reads the rest at once for a query that comes while the text is read part way, instead of walking it", () => {
    // More text nodes than one slice reads between two looks at the clock, and a clock that runs fast.
    const html = Array.from({ length: 1200 }, (_, i) => `<p>${i % 3 === 0 ? "cat" : "dog"} ${i}</p>`).join("");
    const { root, find, waiting, walked, shown } = reading(html);
    find.reapply(root, "", true);
    let now = 0;
    const clock = vi.spyOn(performance, "now").mockImplementation(() => (now += 5));
    try {
      waiting.shift()?.();
      // One slice read, the next one waiting.
      expect(waiting).toHaveLength(1);
      expect(walks(() => find.reapply(root, "cat", true))).toBe(0);
    } finally {
      clock.mockRestore();
    }
    expect([find.count, shown()]).toEqual([400, walked("cat")]);
    // Nothing left to read, and the next query is answered from the same text.
    expect(waiting).toHaveLength(0);
    expect(walks(() => find.reapply(root, "dog 11", true))).toBe(0);
    expect(shown()).toBe(walked("dog 11"));
  });

  it("starts reading again when its own marks change while it reads, and keeps the text over closing until it changes", () => {
    const { root, find, waiting, settle, walked, shown } = reading(Array.from({ length: 20 }, () => `<p>${"cat ".repeat(30)}</p>`).join(""));
    find.reapply(root, "", true);
    expect(waiting).toHaveLength(1);
    find.reapply(root, "cat", true);
    // The query put marks in before the text was read: the reading waits for quiet again.
    expect(waiting).toHaveLength(1);
    settle();
    find.reapply(root, "cat", false);
    // Closed and opened again on the same document: ready at once.
    expect(walks(() => find.reapply(root, "at", true))).toBe(0);
    expect(shown()).toBe(walked("at"));
    find.reapply(root, "at", false);
    // Changed while closed: not read while closed, and not answered from the old text on opening.
    root.insertAdjacentHTML("beforeend", "<p>cat cat</p>");
    expect(waiting).toHaveLength(0);
    find.reapply(root, "cat", true);
    expect(find.count).toBe(602);
    expect(shown()).toBe(walked("cat"));
  });
});

describe("FindSession scrolling to an occurrence before it marks it", () => {
  /**
   * Paragraphs laid out 50 px apart in a container 100 px high that scrolls
   * (`scrollTop`), with slices and the reading of the text run when the test
   * says so. Every place read and every reveal of a mark lays the document
   * out if it changed since it was last laid out (as a frame does): `layouts`
   * counts those, `frame` stands for the next frame.
   */
  function scrolling(paragraphs: string[], options: { sideways?: boolean } = {}) {
    const root = documentOf(paragraphs.map((text, i) => `<p data-y="${i * 50}">${text}</p>`).join(""));
    const y = (node: Node) => Number((node instanceof Element ? node : node.parentElement)?.closest("[data-y]")?.getAttribute("data-y"));
    let scrollTop = 0;
    let laidOut = root.innerHTML;
    let layouts = 0;
    const layout = () => {
      if (root.innerHTML === laidOut) return;
      laidOut = root.innerHTML;
      layouts++;
    };
    /** Marks in the document when the container was scrolled, each time. */
    const scrolledWith: string[][] = [];
    const marks = () => Array.from(root.querySelectorAll(`mark.${MARK_CLASS}`), (m) => m.textContent ?? "");
    const view: FindView = {
      band: () => (layout(), { top: 0, bottom: 100 }),
      extent: (node, start = 0, end = 0) => {
        layout();
        // As a range would: offsets past the node's text are refused.
        if (node instanceof Text && (start > node.length || end > node.length)) throw new RangeError("offset past the text");
        return { top: y(node) - scrollTop, bottom: y(node) - scrollTop + 10, left: 0, right: 10 };
      },
      centre: (_root, at) => {
        layout();
        if (options.sideways) return false;
        scrolledWith.push(marks());
        scrollTop = Math.max(0, scrollTop + (at.top + at.bottom) / 2 - 50);
        return true;
      },
    };
    const revealed: number[] = [];
    const reveal = (mark: HTMLElement) => {
      layout();
      revealed.push(y(mark));
      scrollTop = Math.max(0, y(mark) + 5 - 50);
    };
    const queued: (() => void)[] = [];
    const schedule: FindSchedule = (work) => {
      queued.push(work);
      return () => queued.splice(queued.indexOf(work), 1);
    };
    const reads: (() => void)[] = [];
    const later = (work: () => void) => {
      reads.push(work);
      return () => reads.splice(reads.indexOf(work), 1);
    };
    const find = new FindSession(reveal, { view, schedule, later });
    const perParagraph = (text: string) =>
      Array.from(root.children).map((p) => Array.from(p.querySelectorAll("mark")).filter((m) => m.textContent === text).length);
    return {
      root,
      find,
      revealed,
      scrolledWith,
      marks,
      perParagraph,
      scrollTop: () => scrollTop,
      /** Layouts since the last frame, then the frame itself. */
      frame: () => {
        const count = layouts;
        laidOut = root.innerHTML;
        layouts = 0;
        return count;
      },
      settle: () => {
        while (reads.length > 0) reads.shift()?.();
      },
      runSlices: () => {
        while (queued.length > 0) queued.shift()?.();
      },
    };
  }

  const cats = (n: number) => "cat ".repeat(n);
  /** Forty paragraphs of 30 "cat", the thirtieth also holding the only "dog". */
  const forty = () => Array.from({ length: 40 }, (_, i) => (i === 30 ? `${cats(30)}<b>dog</b>` : cats(30)));

  it.each([
    ["text read ahead, old marks of another query in", true],
    ["no text read yet, the document walked", false],
  ])("centres a new query's hit before any mark changes, laying the document out no more than once (%s)", (_name, ahead) => {
    const s = scrolling(forty());
    s.find.reapply(s.root, "dog", true);
    s.runSlices();
    s.frame();
    if (ahead) s.settle();
    s.scrolledWith.length = 0;
    // "at" lies in every "cat": the first one, at y 0, is where the view goes.
    s.find.step(1);
    s.frame();
    s.find.reapply(s.root, "cat", true);
    // Scrolled before any new mark went in (read ahead: with the old one still in).
    expect(s.scrolledWith.at(-1)).toEqual(ahead ? ["dog"] : []);
    expect(s.revealed).toEqual([]);
    // Read ahead, nothing changed before the frame; walked, the old mark's
    // removal is laid out once, for the measuring.
    expect(s.frame()).toBe(ahead ? 0 : 1);
    expect([s.find.count, s.find.current, s.scrollTop()]).toEqual([1200, 0, 0]);
    // The screen shown is marked at once, the rest later.
    expect(s.perParagraph("cat").slice(0, 3)).toEqual([30, 30, 30]);
    expect(s.marks().length).toBeLessThan(300);
    // A step back to the last: scrolled to before the far marks go in, and no layout before the frame.
    const before = s.marks().length;
    s.find.step(-1);
    expect(s.scrolledWith.at(-1)).toHaveLength(before);
    expect([s.find.current, s.scrollTop(), s.frame()]).toEqual([1199, 39 * 50 + 5 - 50, 0]);
    expect(s.perParagraph("cat").slice(35)).toEqual([0, 30, 30, 30, 30]);
    expect(s.root.querySelector(`mark.${CURRENT_CLASS}`)).toBe(s.root.lastElementChild?.querySelectorAll("mark")[29]);
    s.runSlices();
    expect([s.marks().length, s.perParagraph("dog")[30]]).toEqual([1200, 0]);
  });

  it("steps to a far hit whose text the old query's marks still split, as when a query is typed on", () => {
    const s = scrolling(forty());
    s.find.reapply(s.root, "cat", true);
    s.runSlices();
    s.settle();
    s.find.reapply(s.root, "ca", true);
    // The old marks down the document are still in, waiting for their slices.
    expect(s.perParagraph("cat")[39]).toBe(30);
    s.find.step(-1);
    expect([s.find.current, s.scrollTop(), s.revealed]).toEqual([1199, 39 * 50 + 5 - 50, []]);
    expect(s.root.querySelector(`mark.${CURRENT_CLASS}`)).toBe(s.root.lastElementChild?.querySelectorAll("mark")[29]);
    s.runSlices();
    expect(new Set(s.marks())).toEqual(new Set(["ca"]));
    expect(s.marks()).toHaveLength(1200);
  });

  it("reveals the mark when the view cannot centre the text (it lies in a box that scrolls sideways)", () => {
    const s = scrolling(forty(), { sideways: true });
    s.find.reapply(s.root, "dog", true);
    expect([s.revealed, s.scrolledWith]).toEqual([[30 * 50], []]);
    s.find.reapply(s.root, "cat", true);
    s.find.step(-1);
    expect(s.revealed).toEqual([30 * 50, 0, 39 * 50]);
  });

  it.each([
    ["a query found once, far down", "dog", 1],
    ["a query found nowhere", "cow", 0],
  ])("takes out at once only the old marks on the screen shown after %s, the rest in slices", (_name, query, count) => {
    const s = scrolling(forty());
    s.find.reapply(s.root, "cat", true);
    s.runSlices();
    s.settle();
    expect(s.marks()).toHaveLength(1200);
    s.find.reapply(s.root, query, true);
    expect(s.find.count).toBe(count);
    // Only the screen shown then (around y 1500 for the one "dog", else the
    // top), and a screen above and below it, lost their old marks so far.
    const cleared = s.perParagraph("cat").flatMap((n, i) => (n === 0 ? [i] : []));
    expect(cleared).toEqual(count === 1 ? [27, 28, 29, 30, 31, 32, 33] : [0, 1, 2, 3, 4]);
    expect(s.perParagraph("dog")[30]).toBe(count);
    s.runSlices();
    expect(s.marks()).toEqual(Array(count).fill("dog"));
    s.find.reapply(s.root, query, false);
    expect(textNodes(s.root)).toEqual(forty().flatMap((text, i) => (i === 30 ? [cats(30), "dog"] : [text])));
  });
});
