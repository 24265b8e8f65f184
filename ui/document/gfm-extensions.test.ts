import { describe, expect, it } from "vitest";

import { collectHeadings } from "./outline";
import { gfmRenderer } from "./pipeline";
import { sourceForSelection } from "./source-selection";
import { translate } from "./test-translate";
import type { Translate } from "./translate";

function renderDoc(markdown: string, using: Translate = translate): HTMLDivElement {
  const body = document.createElement("div");
  body.append(gfmRenderer.renderFragment(markdown, using));
  return body;
}

const marks = (element: Element | null | undefined) => [
  element?.getAttribute("data-source-line") ?? null,
  element?.getAttribute("data-source-line-end") ?? null,
];

describe("footnotes", () => {
  const source = [
    "Second[^b] first[^a] again[^b].", // 0
    "",
    "[^a]: Note *a*.", //                 2
    "[^b]:", //                           3
    "    ## Inside a note",
    "",
    "    More of b.",
    "",
    "[^unused]: Never shown.", //         8
    "",
    "# After", //                         10
    "",
  ].join("\n");

  it("numbers notes by their first reference and links both ways", () => {
    const doc = renderDoc(source);
    const refs = Array.from(doc.querySelectorAll("sup.footnote-ref > a"), (a) => [a.textContent, a.getAttribute("href"), a.id]);
    expect(refs).toEqual([
      ["1", "#fn1", "fnref1"],
      ["2", "#fn2", "fnref2"],
      ["1", "#fn1", "fnref1-2"],
    ]);
    const items = Array.from(doc.querySelectorAll("section.footnotes > ol > li"));
    expect(items.map((li) => li.id)).toEqual(["fn1", "fn2"]);
    // Note b, referenced first and twice, links back to both references.
    expect(Array.from(items[0]!.querySelectorAll("a.footnote-backref"), (a) => [a.getAttribute("href"), a.textContent])).toEqual([
      ["#fnref1", "↩"],
      ["#fnref1-2", "↩2"],
    ]);
    expect(items[0]!.textContent).toContain("More of b.");
    expect(items[1]!.textContent).toContain("Note a.");
    expect(doc.textContent).not.toContain("Never shown");
    // The notes come last, after everything else in the document.
    expect(doc.lastElementChild?.classList.contains("footnotes")).toBe(true);
  });

  it("marks each note with the lines of its definition, and copies them as written", () => {
    const doc = renderDoc(source);
    const items = doc.querySelectorAll("section.footnotes > ol > li");
    expect(marks(items[0])).toEqual(["3", "8"]);
    expect(marks(items[1])).toEqual(["2", "3"]);
    const range = document.createRange();
    range.selectNodeContents(items[1]!.querySelector("em")!);
    expect(sourceForSelection(doc, source, range, "a")).toBe("[^a]: Note *a*.\n");
  });

  it("keeps headings inside notes out of the outline", () => {
    const doc = renderDoc(source);
    expect(collectHeadings(doc).map((h) => h.text)).toEqual(["After"]);
  });

  it("leaves references without a note, and the inline form GitHub lacks, as text", () => {
    const doc = renderDoc("Missing[^nope] and ^[inline note].\n");
    expect(doc.querySelector("p")!.textContent).toBe("Missing[^nope] and ^[inline note].");
    expect(doc.querySelector("section")).toBeNull();
  });

  it("never writes a label into the document", () => {
    const label = `x"onmouseover="alert(1)"id="y`;
    const doc = renderDoc(`Ref[^${label}] and[^javascript:alert(1)].\n\n[^${label}]: note\n\n[^javascript:alert(1)]: n\n`);
    expect(doc.querySelectorAll("section li")).toHaveLength(2);
    expect(doc.querySelector("[onmouseover], #y")).toBeNull();
    for (const a of doc.querySelectorAll("a")) expect(a.getAttribute("href")).toMatch(/^#fn(ref)?\d+(-\d+)?$/);
  });
});

describe("alerts", () => {
  it.each([
    ["NOTE", "note", "Note"],
    ["TIP", "tip", "Tip"],
    ["IMPORTANT", "important", "Important"],
    ["WARNING", "warning", "Warning"],
    ["caution", "caution", "Caution"],
  ])("[!%s] becomes a %s alert with its title and icon", (marker, kind, title) => {
    const doc = renderDoc(`> [!${marker}]\n> Body **text**.\n`);
    const alert = doc.firstElementChild!;
    expect(alert.localName).toBe("div");
    expect(alert.className).toBe(`markdown-alert markdown-alert-${kind}`);
    const heading = alert.querySelector(".markdown-alert-title")!;
    expect(heading.textContent).toBe(title);
    expect(heading.querySelector("svg path")?.getAttribute("d")).toMatch(/^M/);
    expect(alert.querySelector("p:not(.markdown-alert-title)")!.innerHTML).toBe("Body <strong>text</strong>.");
    expect(doc.textContent).not.toContain("[!");
  });

  it("takes titles from the catalogue in the active language, as text", () => {
    const japanese: Translate = (key) => (key === "alertWarning" ? "警告" : translate(key));
    expect(renderDoc("> [!WARNING]\n> x\n", japanese).querySelector(".markdown-alert-title")!.textContent).toBe("警告");
    const hostile: Translate = () => `<img src=x onerror=alert(1)>`;
    const doc = renderDoc("> [!NOTE]\n> x\n", hostile);
    expect(doc.querySelector(".markdown-alert-title")!.textContent).toBe("<img src=x onerror=alert(1)>");
    expect(doc.querySelector("img")).toBeNull();
  });

  it("carries the quote's lines, the body's paragraph starting after the marker", () => {
    const doc = renderDoc("Intro\n\n> [!TIP]\n> one\n> two\n\nOutro\n");
    const alert = doc.querySelector(".markdown-alert")!;
    expect(marks(alert)).toEqual(["2", "5"]);
    expect(marks(alert.querySelector("p:not(.markdown-alert-title)"))).toEqual(["3", "5"]);
  });

  it.each([
    ["a marker followed by text on its line", "> [!NOTE] text\n> more\n"],
    ["an unknown kind", "> [!DANGER]\n> x\n"],
    ["a marker that is not the first line", "> x\n> [!NOTE]\n"],
    ["a quote inside a list", "- > [!NOTE]\n  > x\n"],
    ["a quote inside a quote", "> > [!NOTE]\n> > x\n"],
  ])("leaves %s a block quote", (_name, markdown) => {
    const doc = renderDoc(markdown);
    expect(doc.querySelector(".markdown-alert")).toBeNull();
    expect(doc.querySelector("blockquote")).not.toBeNull();
  });

  it("cannot be imitated by raw HTML with the app's own classes", () => {
    const doc = renderDoc('<div class="sorvel-footnotes"><h2>Fake</h2></div>\n\n# Real\n');
    expect(doc.querySelector(".sorvel-footnotes")).toBeNull();
    expect(collectHeadings(doc).map((h) => h.text)).toEqual(["Fake", "Real"]);
  });
});

describe("emoji short codes", () => {
  it.each([
    ["GitHub's names", ":tada: :+1: :white_check_mark: :1st_place_medal:", "🎉 👍 ✅ 🥇"],
    ["unknown names and emoticons stay as typed", ":not_an_emoji: :) :-(", ":not_an_emoji: :) :-("],
    ["not inside code", "`:tada:`", ":tada:"],
    ["not inside a word's colon pair of a time", "at 10:30:45", "at 10:30:45"],
  ])("%s", (_name, markdown, text) => {
    expect(renderDoc(markdown).querySelector("p")!.textContent).toBe(text);
  });
});
