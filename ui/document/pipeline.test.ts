import { hljs } from "./highlight-languages";
import { describe, expect, it, vi } from "vitest";

import { gfmRenderer } from "./pipeline";
import { translate } from "./test-translate";

/** Renders into a detached element, as the pane does into its document element. */
function renderDoc(markdown: string): HTMLDivElement {
  const body = document.createElement("div");
  body.className = "markdown-body";
  body.innerHTML = gfmRenderer.render(markdown, translate);
  return body;
}

function marks(element: Element | null): [string | null, string | null] {
  return [element?.getAttribute("data-source-line") ?? null, element?.getAttribute("data-source-line-end") ?? null];
}

describe("gfmRenderer", () => {
  it("is the GFM renderer", () => {
    expect(gfmRenderer.id).toBe("gfm");
    expect(gfmRenderer.name).toBe("GFM風");
  });

  describe("front matter", () => {
    it("folds it into a closed details block and counts the body's lines from the whole file", () => {
      const doc = renderDoc("---\ntitle: x\n---\n# Heading\n");
      const details = doc.firstElementChild!;
      expect(details.tagName).toBe("DETAILS");
      expect(details.className).toBe("sorvel-frontmatter");
      expect(details.hasAttribute("open")).toBe(false);
      expect(marks(details)).toEqual(["0", "3"]);
      expect(details.querySelector("summary")!.textContent).toBe("Front matter");
      expect(details.querySelector("pre")!.textContent).toBe("title: x");
      expect(marks(doc.querySelector("h1"))).toEqual(["3", "4"]);
    });

    it("shows the front matter and the label as text", () => {
      const html = gfmRenderer.render("---\nx: <img src=a onerror=alert(1)>\n---\n", () => "<b>label</b>");
      const doc = document.createElement("div");
      doc.innerHTML = html;
      expect(doc.querySelector("summary")!.textContent).toBe("<b>label</b>");
      expect(doc.querySelector("pre")!.textContent).toBe("x: <img src=a onerror=alert(1)>");
      expect(doc.querySelector("img, b")).toBeNull();
    });

    it("adds nothing when there is none", () => {
      expect(renderDoc("# Heading\n").querySelector("details")).toBeNull();
    });
  });

  describe("source-line marks", () => {
    const source = [
      "# Heading", //               0
      "",
      "Para **line** one", //       2
      "para [link](x.md) `two`",
      "",
      "> quote", //                 5
      "",
      "- a", //                     7
      "- b",
      "",
      "1. one", //                  10
      "",
      "   two para", //             12
      "",
      "| h | i |", //               14
      "|---|---|",
      "| 1 | 2 |", //               16
      "",
      "---", //                     18
      "",
      "    indented", //            20
      "",
      "```js", //                   22
      "let x;",
      "```",
      "",
      "<div class=raw>raw</div>", // 26
      "",
    ].join("\n");
    const doc = renderDoc(source);

    it.each([
      ["heading", "h1", "0", "1"],
      ["top-level paragraph", ":scope > p", "2", "4"],
      ["block quote", "blockquote", "5", "6"],
      ["paragraph in a block quote", "blockquote > p", "5", "6"],
      ["bullet list", "ul", "7", "10"],
      ["first item of a tight list", "ul > li:first-child", "7", "8"],
      ["ordered list", "ol", "10", "14"],
      ["item of a loose list", "ol > li", "10", "14"],
      ["second paragraph of a loose item", "ol > li > p:last-child", "12", "13"],
      ["table", "table", "14", "17"],
      ["table head", "thead", "14", "15"],
      ["head row", "thead > tr", "14", "15"],
      ["table body", "tbody", "16", "17"],
      ["body row", "tbody > tr", "16", "17"],
      ["horizontal rule", "hr", "18", "19"],
      ["indented code, on its pre", "pre:not(:has(> code[class]))", "20", "21"],
      ["fenced code, on its code", "code.language-js", "22", "25"],
    ])("marks the %s", (_name, selector, first, end) => {
      expect(marks(doc.querySelector(selector))).toEqual([first, end]);
    });

    it.each([
      ["table cells", "th, td"],
      ["the pre around a fence", "pre:has(> code.language-js)"],
      ["raw HTML", "div.raw"],
      ["inline elements", "p > strong, p > a, p > code"],
    ])("leaves %s unmarked", (_name, selector) => {
      const elements = [...doc.querySelectorAll(selector)];
      expect(elements.length).toBeGreaterThan(0);
      for (const element of elements) expect(marks(element)).toEqual([null, null]);
    });

    it("renders tight list items without paragraphs, so nothing there to mark", () => {
      expect(doc.querySelectorAll("ul p")).toHaveLength(0);
    });
  });

  describe("heading anchors", () => {
    it("gives repeated headings the suffixes -1, -2", () => {
      const ids = [...renderDoc("# Intro\n\n## Intro\n\n### Intro\n").querySelectorAll("h1, h2, h3")].map((h) => h.id);
      expect(ids).toEqual(["intro", "intro-1", "intro-2"]);
    });

    it.each([
      ["Japanese text, percent-encoded", "# 日本語 見出し", "%E6%97%A5%E6%9C%AC%E8%AA%9E-%E8%A6%8B%E5%87%BA%E3%81%97"],
      ["inline code, runs of spaces", "## Call  `run()` Now ", "call-run()-now"],
      ["level six", "###### Deep End", "deep-end"],
    ])("makes the id from %s", (_name, markdown, id) => {
      const heading = renderDoc(markdown).querySelector("h1, h2, h3, h4, h5, h6")!;
      expect(heading.id).toBe(id);
      expect(heading.getAttribute("tabindex")).toBe("-1");
      expect(heading.querySelector("a")).toBeNull();
    });

    it("numbers ids per render, not across renders", () => {
      renderDoc("# Again\n");
      expect(renderDoc("# Again\n").querySelector("h1")!.id).toBe("again");
    });
  });

  describe("fenced code", () => {
    it.each([
      ["a known language", "```js\nconst a = 1;\n```", "language-js"],
      ["an alias", "```sh\necho hi\n```", "language-sh"],
      ["the first word of the info string", "```python extra words\ndef f(): pass\n```", "language-python"],
      ["code with illegal syntax for its language", '```json\n{"a": 1} @@\n```', "language-json"],
    ])("highlights %s", (_name, markdown, className) => {
      const code = renderDoc(markdown).querySelector("pre > code")!;
      expect(code.className).toBe(className);
      expect(code.querySelector("span[class^='hljs-']")).not.toBeNull();
    });

    it.each([
      ["an unknown language", "```nosuchlang\n<b>x</b>\n```", "language-nosuchlang", "<b>x</b>\n"],
      ["Mermaid, left for the diagram pass", "```mermaid\ngraph TD\n  A-->B\n```", "language-mermaid", "graph TD\n  A-->B\n"],
      ["a language outside the common set", "```haskell\nmain = print 1\n```", "language-haskell", "main = print 1\n"],
      ["no language", "```\nplain <i>\n```", "", "plain <i>\n"],
    ])("escapes %s without highlighting", (_name, markdown, className, text) => {
      const code = renderDoc(markdown).querySelector("pre > code")!;
      expect(code.className).toBe(className);
      expect(code.children).toHaveLength(0);
      expect(code.textContent).toBe(text);
    });

    it("escapes the code when the highlighter throws", () => {
      vi.spyOn(hljs, "highlight").mockImplementation(() => {
        throw new Error("grammar failed");
      });
      const code = renderDoc("```js\nif (a < b) {}\n```\n\nafter").querySelector("pre > code")!;
      expect(code.className).toBe("language-js");
      expect(code.textContent).toBe("if (a < b) {}\n");
      expect(code.children).toHaveLength(0);
    });
  });

  it("renders task items with disabled checkboxes and leaves other items alone", () => {
    const list = renderDoc("- [ ] todo\n- [x] done\n- [X] also done\n- plain\n").querySelector("ul")!;
    expect(list.className).toBe("contains-task-list");
    const items = [...list.children];
    expect(items.map((li) => li.className)).toEqual(["task-list-item", "task-list-item", "task-list-item", ""]);
    const boxes = items.map((li) => li.querySelector("input"));
    expect(boxes.map((box) => box?.className)).toEqual([
      "task-list-item-checkbox",
      "task-list-item-checkbox",
      "task-list-item-checkbox",
      undefined,
    ]);
    expect(boxes.map((box) => box?.type)).toEqual(["checkbox", "checkbox", "checkbox", undefined]);
    expect(boxes.map((box) => box?.disabled)).toEqual([true, true, true, undefined]);
    expect(boxes.map((box) => box?.checked)).toEqual([false, true, true, undefined]);
    expect(items[1]!.textContent!.trim()).toBe("done");
    expect(items[1]!.firstChild).toBe(boxes[1]);
  });

  describe("raw HTML", () => {
    it.each(["button", "form", "select", "textarea", "dialog"])("drops a raw %s element", (tag) => {
      const doc = renderDoc(`before\n\n<${tag}>inside</${tag}>\n\nafter\n`);
      expect(doc.querySelector(tag)).toBeNull();
      expect(doc.textContent).toContain("after");
    });

    it("keeps a raw details element with its summary and body", () => {
      const doc = renderDoc("<details open>\n<summary>More</summary>\n\nHidden *text*\n\n</details>\n");
      const details = doc.querySelector("details")!;
      expect(details.hasAttribute("open")).toBe(true);
      expect(details.querySelector("summary")!.textContent).toBe("More");
      expect(details.querySelector("em")!.textContent).toBe("text");
    });

    it("keeps harmless inline markup", () => {
      expect(renderDoc("Press <kbd>Ctrl</kbd> and <sub>2</sub>").querySelector("p")!.innerHTML).toBe(
        "Press <kbd>Ctrl</kbd> and <sub>2</sub>",
      );
    });
  });

  describe("automatic links", () => {
    it.each([
      ["an https URL in running text", "see https://example.com/a?b=1 now", "https://example.com/a?b=1"],
      ["an http URL", "http://example.org", "http://example.org"],
      ["an ftp URL", "get ftp://files.example.org/x", "ftp://files.example.org/x"],
      ["a mailto address", "write mailto:me@example.org", "mailto:me@example.org"],
      ["a protocol-relative URL", "at //cdn.example.org/x", "//cdn.example.org/x"],
    ])("links %s", (_name, markdown, href) => {
      const links = renderDoc(markdown).querySelectorAll("a");
      expect(links).toHaveLength(1);
      expect(links[0]!.getAttribute("href")).toBe(href);
    });

    it.each([
      ["a bare domain", "see example.com now"],
      ["a www. domain", "see www.example.com now"],
      ["a bare e-mail address", "mail me@example.com now"],
    ])("leaves %s as text", (_name, markdown) => {
      expect(renderDoc(markdown).querySelector("a")).toBeNull();
    });
  });

  describe("converter settings", () => {
    it("keeps soft line breaks as line breaks in the source", () => {
      expect(renderDoc("one\ntwo").querySelector("p")!.innerHTML).toBe("one\ntwo");
    });

    it("makes no typographic replacements", () => {
      expect(renderDoc(`"quoted" -- (c) ...`).querySelector("p")!.textContent).toBe(`"quoted" -- (c) ...`);
    });

    it("renders tables", () => {
      expect(renderDoc("| a |\n|---|\n| 1 |\n").querySelector("td")!.textContent).toBe("1");
    });

    it.each([
      ["two tildes", "~~gone~~ kept", "<del>gone</del> kept"],
      ["one tilde", "~gone~ kept", "<del>gone</del> kept"],
      ["inside a word", "a~~b~~c", "a<del>b</del>c"],
      ["three tildes stay text", "a ~~~not~~~ struck", "a ~~~not~~~ struck"],
      ["one does not close two", "~~not~ struck", "~~not~ struck"],
      ["two do not close one", "~not~~ struck", "~not~~ struck"],
      ["nested in emphasis", "*a ~b~ c*", "<em>a <del>b</del> c</em>"],
      ["not across paragraphs", "~~a\n\nb~~", null],
    ])("strikethrough: %s", (_name, markdown, html) => {
      const doc = renderDoc(markdown);
      if (html === null) expect(doc.querySelector("del")).toBeNull();
      else expect(doc.querySelector("p")!.innerHTML).toBe(html);
    });
  });

  describe("raw HTML that would swallow the document", () => {
    const TAGS = ["textarea", "title", "xmp", "noembed", "noframes", "plaintext", "iframe", "noscript", "style", "script"];

    it.each(TAGS)("shows <%s> as text and renders what follows", (tag) => {
      const upper = tag.toUpperCase();
      for (const [markdown, shown] of [
        [`Some <${tag}> in prose.\n\n# After\n`, `<${tag}>`],
        [`x <${upper} a=1/>\n\n# After\n`, `<${upper} a=1/>`],
        [`<div>\n<${tag}>\n</div>\n\n# After\n`, `<${tag}>`],
        [`<${tag}>\nx\n</${tag}>\n\n# After\n`, `</${tag}>`],
      ] as const) {
        const doc = renderDoc(markdown);
        expect(doc.textContent).toContain(shown);
        expect(doc.querySelector(tag)).toBeNull();
        expect(doc.querySelector("h1")?.textContent).toBe("After");
      }
    });

    it("escapes closing tags too, and leaves other tags and look-alike names alone", () => {
      const doc = renderDoc("<strong> <title> </style> <em>x</em> <titlex>\n");
      expect(doc.querySelector("p")!.innerHTML).toMatch(/^<strong> &lt;title&gt; &lt;\/style&gt; <em>x<\/em>/);
      expect(doc.textContent).not.toContain("<titlex>");
    });
  });

  it("produces HTML for malformed input", () => {
    const nasty = ["", "\u0000", "[[[[", "```", "<div", "| a |\n|", "- ".repeat(200), "> ".repeat(500) + "x"];
    for (const text of nasty) expect(typeof gfmRenderer.render(text, translate)).toBe("string");
  });
});

describe("heading ids", () => {
  it("keeps ids that name document properties, but not on elements that could shadow them", () => {
    const doc = renderDoc("# Links\n\n## Images\n\n## Title\n\n## Links\n\n<img id=\"cookie\" src=\"a.png\">\n");
    expect(Array.from(doc.querySelectorAll("h1, h2")).map((h) => h.id)).toEqual(["links", "images", "title", "links-1"]);
    expect(doc.querySelector("img")?.hasAttribute("id")).toBe(false);
  });
});

describe("renderFragment", () => {
  it("gives the same document as render", () => {
    const text = "---\na: 1\n---\n# T\n\n<img src=x onerror=alert(1)> [a](b.md)\n\n```js\nlet x\n```\n";
    const fromFragment = document.createElement("div");
    fromFragment.append(gfmRenderer.renderFragment(text, translate));
    expect(fromFragment.innerHTML).toBe(renderDoc(text).innerHTML);
  });
});

describe("author HTML that imitates the page", () => {
  it("drops style sheets and the attributes only the page's own passes set", () => {
    const doc = renderDoc(
      '<style>*{pointer-events:none}</style>\n\n<span class="sorvel-filelink" data-path="/etc/x.md">x.md</span> <div class="sorvel-mermaid" data-src="rm -rf">d</div>\n',
    );
    expect(doc.querySelector("style")).toBeNull();
    expect(doc.querySelector("[data-path]")).toBeNull();
    expect(doc.querySelector("[data-src]")).toBeNull();
  });

  it("drops classes and ids in the app's namespace and line marks, keeping the author's other classes", () => {
    const doc = renderDoc(
      '<div class="note sorvel-mermaid Sorvel-filelink" id="sorvel-mermaid-0" data-source-line="99" data-source-line-end="100">a</div>\n\n' +
        '<span class="sorvel-copy-btn" id="dsorvel-mermaid-1">b</span> <em data-source-line="5">c</em>\n',
    );
    const div = doc.querySelector("div")!;
    expect(div.className).toBe("note");
    expect(div.hasAttribute("id") || div.hasAttribute("data-source-line") || div.hasAttribute("data-source-line-end")).toBe(false);
    expect(doc.querySelector("span")!.hasAttribute("class") || doc.querySelector("span")!.hasAttribute("id")).toBe(false);
    expect(doc.querySelector("em")!.hasAttribute("data-source-line")).toBe(false);
    // The paragraph's own mark is still there.
    expect(marks(doc.querySelector("p"))).toEqual(["2", "3"]);
  });

  it("keeps the page's own classes and marks, and heading ids made from the heading's text", () => {
    const doc = renderDoc("---\na: 1\n---\n# Sorvel notes\n");
    expect(doc.querySelector("details")!.className).toBe("sorvel-frontmatter");
    expect(marks(doc.querySelector("details"))).toEqual(["0", "3"]);
    expect(doc.querySelector("h1")!.id).toBe("sorvel-notes");
  });

  it("cannot guess the names under which the page's own marks pass", () => {
    // Whatever key a document tries, only the render's own key is renamed.
    const doc = renderDoc('<p data-l0000000000000000="7" class="o0000000000000000-sorvel-filelink">x</p>\n');
    expect(doc.querySelector("[data-source-line]")).toBeNull();
    expect(doc.querySelector(".sorvel-filelink")).toBeNull();
  });
});
