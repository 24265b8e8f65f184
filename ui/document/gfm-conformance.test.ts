/**
 * Every example of GitHub's own Markdown example files, run through the real
 * pipeline and compared with the HTML GitHub's reference implementation
 * gives. Serialisation differences are normalised away, and so are only the
 * additions this app makes on purpose (line marks, heading ids, highlighting
 * spans, task-list classes, its own classes). An example that still differs
 * must be in INTENDED, with the reason; an entry there that no longer differs
 * fails too, so the list stays true.
 */
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

import { gfmRenderer } from "./pipeline";
import { translate } from "./test-translate";

interface Example {
  file: string;
  number: number;
  section: string;
  markdown: string;
  html: string;
}

function readExamples(file: string): Example[] {
  const folder = join(dirname(fileURLToPath(import.meta.url)), "test-fixtures", "gfm-examples");
  const text = readFileSync(join(folder, file), "utf8");
  const fence = "`".repeat(32);
  const examples: Example[] = [];
  let section = "";
  let state: "text" | "markdown" | "html" = "text";
  let markdown: string[] = [];
  let html: string[] = [];
  for (const line of text.split("\n")) {
    if (state === "text") {
      if (line.startsWith(`${fence} example`)) {
        state = "markdown";
        markdown = [];
        html = [];
      } else if (/^#{1,6} /.test(line)) {
        section = line.replace(/^#+ /, "");
      }
    } else if (state === "markdown") {
      if (line === ".") state = "html";
      else markdown.push(line);
    } else if (line === fence) {
      state = "text";
      const tabs = (lines: string[]) => lines.map((l) => l.replaceAll("→", "\t")).join("\n");
      examples.push({
        file,
        number: examples.length + 1,
        section,
        markdown: markdown.length ? `${tabs(markdown)}\n` : "",
        html: html.length ? `${tabs(html)}\n` : "",
      });
    } else {
      html.push(line);
    }
  }
  return examples;
}

const BLOCK_TAGS =
  "address|article|aside|blockquote|body|dd|details|div|dl|dt|figcaption|figure|footer|h[1-6]|header|hr|li|main|nav|ol|p|pre|section|summary|table|tbody|td|tfoot|th|thead|tr|ul";
const AROUND_BLOCK_TAG = new RegExp(`\\s*(</?(?:${BLOCK_TAGS})(?:\\s[^>]*)?>)\\s*`, "g");
const OWN_CLASSES = new Set(["task-list-item", "contains-task-list", "task-list-item-checkbox"]);

/** Removes what this app adds on purpose, so that only real differences remain. */
function stripOwnAdditions(root: ParentNode): void {
  for (const element of Array.from(root.querySelectorAll("*"))) {
    element.removeAttribute("data-source-line");
    element.removeAttribute("data-source-line-end");
    // GitHub's current footnote markup, newer than the example file.
    element.removeAttribute("data-footnotes");
    element.removeAttribute("data-footnote-ref");
    element.removeAttribute("data-footnote-backref");
    if (/^h[1-6]$/.test(element.localName)) {
      element.removeAttribute("id");
      element.removeAttribute("tabindex");
    }
    const classes = element.getAttribute("class");
    if (classes !== null) {
      const kept = classes.split(/\s+/).filter((c) => c && !OWN_CLASSES.has(c) && !c.startsWith("sorvel-"));
      if (kept.length) element.setAttribute("class", kept.join(" "));
      else element.removeAttribute("class");
    }
    // Highlighting wraps code in spans; the text is what counts.
    if (element.localName === "code" && element.parentElement?.localName === "pre" && element.children.length) {
      element.textContent = element.textContent;
    }
  }
}

function serialise(node: Node, inPre: boolean): string {
  if (node.nodeType === Node.TEXT_NODE) {
    const text = (node.textContent ?? "").replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/\u00a0/g, "&nbsp;");
    return inPre ? text : text.replace(/\s+/g, " ");
  }
  if (node.nodeType === Node.COMMENT_NODE) return `<!--${(node as Comment).data}-->`;
  if (node.nodeType !== Node.ELEMENT_NODE) return "";
  const element = node as Element;
  const tag = element.localName;
  const attrs = Array.from(element.attributes, (a) => ` ${a.name}="${a.value.replace(/&/g, "&amp;").replace(/"/g, "&quot;")}"`).sort();
  const pre = inPre || tag === "pre";
  const children = Array.from(element.childNodes, (child) => serialise(child, pre)).join("");
  return `<${tag}${attrs.join("")}>${children}</${tag}>`;
}

/** The HTML as a canonical string: parsed, own additions stripped, blank space between blocks dropped. */
function normalise(html: string, strip: boolean): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  if (strip) stripOwnAdditions(template.content);
  return Array.from(template.content.childNodes, (n) => serialise(n, false))
    .join("")
    .replace(AROUND_BLOCK_TAG, "$1")
    .trim();
}

/**
 * Examples whose result differs on purpose, by file and number, with the
 * reason. Keep it short: anything else that differs is a fault.
 */
const FRONT_MATTER = "a file that opens with a line of three dashes and closes them again starts with front matter, folded into a block";
const COMMENTS = "the sanitiser removes HTML comments, processing instructions, declarations and CDATA (none is ever shown)";
const UNKNOWN_MARKUP = "the sanitiser removes elements and attributes it does not know (custom tags, `language=`, `foo=`), keeping their text";
const TRIMMED = "the sanitiser trims attribute values and rewrites the white space of a class list";
const SCHEMES = "the sanitiser removes link targets with schemes other than http, https, mailto, tel and the like (irc:, made-up ones); the text stays";
const TAG_FILTER = "GitHub's tag filter shows script, style, textarea and their kin as text; these examples are given without it";
const AUTOLINK = "URLs with a scheme in running text become links, as GitHub's autolink extension does; these examples are given without it";
const NO_FUZZY_LINKS = "a bare www. address or e-mail address stays text: written without a scheme it is more often meant as text";
const NEWER_COMMENTS = "the parser follows a later CommonMark, in which a comment may hold \"--\" and \"<!-->\" is a comment (then removed by the sanitiser)";

const INTENDED: Record<string, Record<number, string>> = {
  "core.txt": {
    66: FRONT_MATTER,
    120: UNKNOWN_MARKUP,
    124: TRIMMED,
    133: UNKNOWN_MARKUP,
    139: UNKNOWN_MARKUP,
    140: TAG_FILTER,
    141: TAG_FILTER,
    142: TAG_FILTER,
    145: TAG_FILTER,
    146: COMMENTS,
    147: TAG_FILTER,
    148: COMMENTS,
    149: COMMENTS,
    151: COMMENTS,
    152: COMMENTS,
    165: TRIMMED,
    170: UNKNOWN_MARKUP,
    288: COMMENTS,
    289: COMMENTS,
    500: UNKNOWN_MARKUP,
    532: UNKNOWN_MARKUP,
    544: UNKNOWN_MARKUP,
    604: SCHEMES,
    606: SCHEMES,
    607: SCHEMES,
    609: SCHEMES,
    610: AUTOLINK,
    616: AUTOLINK,
    619: AUTOLINK,
    621: NO_FUZZY_LINKS,
    622: NO_FUZZY_LINKS,
    623: NO_FUZZY_LINKS,
    624: NO_FUZZY_LINKS,
    625: NO_FUZZY_LINKS,
    626: NO_FUZZY_LINKS,
    627: NO_FUZZY_LINKS,
    629: NO_FUZZY_LINKS,
    630: NO_FUZZY_LINKS,
    631: NO_FUZZY_LINKS,
    632: UNKNOWN_MARKUP,
    633: UNKNOWN_MARKUP,
    634: UNKNOWN_MARKUP,
    635: UNKNOWN_MARKUP,
    636: UNKNOWN_MARKUP,
    644: COMMENTS,
    645: NEWER_COMMENTS,
    646: NEWER_COMMENTS,
    647: COMMENTS,
    648: COMMENTS,
    649: COMMENTS,
  },
  "extensions.txt": {
    19: NO_FUZZY_LINKS,
    20: "the expected result is a placeholder: the example only checks that nothing crashes",
    22: `${UNKNOWN_MARKUP}; ${COMMENTS}`,
    24: NO_FUZZY_LINKS,
    25: NO_FUZZY_LINKS,
  },
};

function compare(examples: Example[]) {
  const failing: { example: Example; expected: string; actual: string }[] = [];
  for (const example of examples) {
    const expected = normalise(example.html, false);
    const actual = normalise(gfmRenderer.render(example.markdown, translate), true);
    if (expected !== actual) failing.push({ example, expected, actual });
  }
  return failing;
}

describe.each(["core.txt", "extensions.txt"])("GitHub's Markdown examples: %s", (file) => {
  const examples = readExamples(file);

  it("renders every example as GitHub does, apart from the intended differences", () => {
    expect(examples.length).toBeGreaterThan(0);
    const failing = compare(examples);
    const intended = INTENDED[file] ?? {};
    const unexpected = failing.filter((f) => !(f.example.number in intended));
    const stale = Object.keys(intended)
      .map(Number)
      .filter((n) => !failing.some((f) => f.example.number === n));
    console.log(
      `${file}: ${examples.length - failing.length} of ${examples.length} examples as GitHub renders them; ` +
        `${failing.length - unexpected.length} intended differences`,
    );
    const report = unexpected.map(
      (f) =>
        `#${f.example.number} (${f.example.section})\n  markdown: ${JSON.stringify(f.example.markdown)}\n` +
        `  expected: ${f.expected}\n  actual:   ${f.actual}`,
    );
    if (report.length) console.log(report.join("\n"));
    expect(report).toEqual([]);
    expect(stale).toEqual([]);
    // Some 700 documents through the whole pipeline take a while on a busy machine.
  }, 120_000);
});
