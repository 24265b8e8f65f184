/**
 * The sanitiser's hooks are written for speed (they run for every attribute
 * of a document). Their plain form in sanitize.reference.ts is the yardstick:
 * over hostile and ordinary HTML, and over whole rendered documents with the
 * pipeline's own marks, both must give the very same nodes.
 */
import { describe, expect, it } from "vitest";

import { parseDocument, pieceCount } from "./converter";
import { sanitizePieces } from "./piece-reuse";
import { type OwnMarks, newOwnMarks, sanitizeDocumentFragment, sanitizeDocumentHtml } from "./sanitize";
import { referenceSanitizeFragment, referenceSanitizeHtml, referenceSanitizePieces } from "./sanitize.reference";
import { translate } from "./test-translate";

/** Every node with its type, namespace, name, attributes in order (namespace, name, value) and text; template contents too. */
function shape(node: Node, depth = 0, out: string[] = []): string[] {
  const pad = "  ".repeat(depth);
  for (let child = node.firstChild; child !== null; child = child.nextSibling) {
    if (child.nodeType === Node.ELEMENT_NODE) {
      const element = child as Element;
      const attributes = Array.from(element.attributes, (a) => `${a.namespaceURI ?? ""}|${a.name}=${JSON.stringify(a.value)}`);
      out.push(`${pad}<${element.namespaceURI} ${element.localName} ${attributes.join(" ")}>`);
      shape(element, depth + 1, out);
      if (element.localName === "template" && "content" in element) {
        out.push(`${pad}  #content`);
        shape((element as HTMLTemplateElement).content, depth + 2, out);
      }
    } else {
      out.push(`${pad}#${child.nodeType} ${JSON.stringify((child as CharacterData).data)}`);
    }
  }
  return out;
}

function html(fragment: DocumentFragment): string {
  const box = document.createElement("div");
  box.append(fragment.cloneNode(true));
  return box.innerHTML;
}

/** Where each piece begins, as the index of its first node among the fragment's children (-1 for none). */
function startIndices(fragment: DocumentFragment, starts: (ChildNode | null)[] | null): number[] | null {
  if (starts === null) return null;
  const children = Array.from(fragment.childNodes);
  return starts.map((start) => (start === null ? -1 : children.indexOf(start)));
}

/** HTML that written by a document author, hostile or not, with the marks it could try to forge. */
function corpus(marks: OwnMarks): string[] {
  const { line, lineEnd, classPrefix: own } = marks;
  return [
    // Ordinary content.
    "<p>Plain <em>text</em> and <code>code</code>.</p>\n",
    '<h2 id="links">Links</h2>\n<h3 id="title">Title</h3>\n<h1 id="images">x</h1><h6 id=" sorvel-x ">y</h6>',
    '<table><thead><tr><th align="left">a</th></tr></thead><tbody><tr><td align="right">1</td></tr></tbody></table>',
    '<ul class="contains-task-list"><li class="task-list-item"><input type="checkbox" checked disabled> done</li></ul>',
    '<pre><code class="language-ts"><span class="hljs-keyword">export</span> <span class="hljs-title function_">f</span>(a &lt; b)</code></pre>',
    '<details open><summary>More</summary><p>inside</p></details><kbd>Ctrl</kbd><sup>1</sup><abbr title="x">y</abbr>',
    '<a href="https://example.com/a b" title="t">link</a> <a href="#frag">here</a> <a href="mailto:a@b.c">mail</a> <a href="relative/file.md">f</a>',
    '<img src="a.png" alt="a" width="10"><img src="data:image/png;base64,iVBORw0KGgo=" alt="dot">',
    // Class lists: the app's names and the own prefix, in every spelling.
    '<span class="sorvel-filelink">a</span><span class="x SORVEL-alert y">b</span><span class="dsorvel-x">c</span><span class="dSorvel-x z">d</span>',
    `<span class="${own}sorvel-alert">a</span><span class="keep ${own}sorvel-alert-note  other">b</span><span class="${own}">c</span>`,
    `<span class="  spaced\tout\n">a</span><span class="">b</span><span class="   ">c</span><span class="a\u00a0sorvel-x">d</span><span class="a\u2003b">e</span>`,
    `<span class="notsorvel-x sorvel">a</span><span class="x-sorvel-y">b</span><span class="${own.toUpperCase()}x">c</span><span class="${own.slice(0, -1)}">d</span>`,
    `<i class="sorvel-piece"></i><i class="${own}sorvel-piece">x</i><div class="${own}sorvel-frontmatter sorvel-frontmatter">f</div>`,
    // Line marks: the real names are the app's, the keyed ones are turned into them.
    '<p data-source-line="3" data-source-line-end="4">forged</p><p DATA-SOURCE-LINE="1">upper</p>',
    `<p ${line}="3" ${lineEnd}="5">own</p><li ${lineEnd}="9">end only</li><h2 ${line}="7" id="h" data-source-line="1">both</h2>`,
    `<p ${line}="1" class="a" ${lineEnd}="2" title="t">order</p><p title="t" ${lineEnd}="2" ${line}="1">order</p>`,
    `<svg><g ${line}="2" ${lineEnd}="3"><circle r="1" ${line}="4"></circle></g></svg><math ${line}="5"><mi>x</mi></math>`,
    `<p data-l="1" data-e="2" ${line}x="3" x${line}="4">near misses</p><p ${line}="javascript:alert(1)">value</p>`,
    // Ids, paths and fetching attributes.
    '<div id="sorvel-diagram-1">a</div><span id="SORVEL-x">b</span><p id="dsorvel-y">c</p><p id="ok">d</p><p id=" sorvel-z">e</p>',
    '<a data-path="/etc/passwd" href="x">a</a><div data-src="graph TD" class="sorvel-mermaid">b</div><span data-other="1">c</span>',
    '<img src="a.png" srcset="https://evil.example/x.png 2x"><table background="b.png"><tr><td>x</td></tr></table><video poster="p.png"></video>',
    '<video src="v.mp4"></video><audio src="a.mp3"></audio><source src="s.webm"><input type="image" src="i.png"><iframe src="x"></iframe><img src="ok.png">',
    '<svg><a href="https://example.com"><text>a</text></a><use href="#sym"/><use href=" #sym"/><use href="https://evil.example/s.svg#a"/><image href="x.png"/><image xlink:href="x.png"/><feImage href="#f"/></svg>',
    '<a href="https://example.com">html a</a><svg><a xlink:href="#x"><text>b</text></a><script href="x.js"></script></svg>',
    '<p style="color: red">a</p><p style="background: url(x.png)">b</p><p style="background: \\75 rl(x)">c</p><p style="@import \'x\'">d</p><p style="background-image: image-set(x 1x)">e</p><p style="">f</p>',
    '<p STYLE="color: blue" Class="sorvel-x keep" ID="sorvel-y" SRC="x" DATA-PATH="p">upper-case names</p>',
    '<input value="  spaced  "><input name="q" value="sorvel-x"><li value="3">v</li>',
    // Script and friends.
    '<script>alert(1)</script><p onclick="alert(1)" onmouseover="alert(2)">x</p><img src="x" onerror="alert(1)">',
    '<a href="javascript:alert(1)">a</a><a href=" JaVaScRiPt:alert(1)">b</a><a href="java&#9;script:alert(1)">c</a><a href="data:text/html,x">d</a>',
    '<form action="https://evil.example"><input name="q"><button formaction="x">go</button><select><option>o</option></select><textarea>t</textarea></form>',
    '<form><input name="attributes"><input name="getAttribute"><input name="hasAttributes"><input name="localName"><input name="namespaceURI"></form>',
    '<form id="f" class="sorvel-x"><input id="attributes" class="a"><img name="getAttribute" src="x.png"></form><img name="body"><img id="cookie">',
    '<dialog open>modal</dialog><style>p { color: red }</style><link rel="stylesheet" href="x.css"><meta http-equiv="refresh" content="0"><base href="x">',
    '<object data="x.swf"></object><embed src="x"><applet code="x"></applet><portal src="x"></portal><frame src="x">',
    // Mutation tricks and parser corners.
    '<svg><p><style><img src=x onerror=alert(1)></style></p></svg>',
    '<math><mi><mglyph><style><img src=x onerror=alert(1)></style></mglyph></mi></math>',
    '<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>',
    '<svg></p><style><a id="</style><img src=1 onerror=alert(1)>">',
    '<math><mtext><table><mglyph><style><!--</style><img title="--&gt;&lt;/mglyph&gt;&lt;img&Tab;src=1&Tab;onerror=alert(1)&gt;">',
    '<!-- a comment --><!-- <img src=x onerror=alert(1)> --><p>after comments</p><![CDATA[ <b>x</b> ]]><?xml-stylesheet href="x"?>',
    '<xmp><img src=x onerror=alert(1)></xmp><plaintext><b>never closed',
    '<template><p class="sorvel-x" data-source-line="2">inside</p><script>alert(1)</script></template><p>after</p>',
    '<p title="--&gt;&lt;img src=x&gt;">a</p><p title="x/>y">b</p><p title="</style><img src=x>">c</p><svg><set attributeName="href" to="javascript:alert(1)"/></svg>',
    '<b><p>mis<i>nested</b> tags</i></p><table><tr><td>a<div>b</td></tr>c</table><a href="x"><a href="y">nested</a></a>',
    '<custom-element class="sorvel-x" data-path="p">custom</custom-element><x-y>z</x-y><blink>b</blink><center>c</center>',
    "   \n\t leading white space <b>then markup</b>",
    "text only, no markup at all",
    "",
  ];
}

/** Markdown documents as the pipeline renders them: own marks everywhere, raw HTML between blocks. */
const DOCUMENTS = [
  [
    "---\ntitle: Front matter\n---\n# Title {#custom}\n\nIntro with a [ref] and a note[^1].\n\n> [!WARNING]\n> Careful <span class=\"sorvel-x\">now</span>.\n\n",
    "| a | b |\n|:--|--:|\n| 1 | 2 |\n\n```ts\nexport const x: number = 1 < 2 ? 3 : 4;\n```\n\n- [ ] task\n- [x] done\n\n",
    '<div class="note" id="sorvel-diagram-9">\n\nraw *markdown* inside\n\n</div>\n\n<details><summary>s</summary>\n\nhidden\n\n</details>\n\n',
    "Term :smile: and $x^2$ and ~~struck~~ and https://example.com/auto.\n\n[ref]: https://example.com\n[^1]: The note <img src=x onerror=alert(1)>.\n",
  ].join(""),
  "# A\n\n<svg><circle r=\"1\"/></svg>\n\n## B\n\n<table>\n<tr><td>\n\n*cell*\n\n</td></tr>\n</table>\n\nText\n\n```mermaid\ngraph TD\n  A-->B\n```\n",
  "<p data-source-line=\"1\">forged mark</p>\n\n<h2 id=\"links\">heading</h2>\n\n<form><input name=\"attributes\"></form>\n\nEnd.\n",
];

function piecesOf(text: string, marks: OwnMarks): string[] {
  const parsed = parseDocument(text, translate, marks);
  return parsed.renderPieces(0, pieceCount(parsed)).map((piece) => piece.html);
}

describe("the sanitiser gives the same nodes as its plain form", () => {
  const marks = newOwnMarks();
  const cases = corpus(marks).map((input, i) => [i, input] as const);

  it.each(cases)("hostile or ordinary HTML %i", (_i, input) => {
    for (const withMarks of [marks, null]) {
      const fast = sanitizeDocumentFragment(input, withMarks);
      const plain = referenceSanitizeFragment(input, withMarks);
      expect(shape(fast)).toEqual(shape(plain));
      expect(html(fast)).toBe(html(plain));
      expect(sanitizeDocumentHtml(input, withMarks)).toBe(referenceSanitizeHtml(input, withMarks));
    }
  });

  it("over the whole corpus as pieces, with where each piece begins", () => {
    const pieces = corpus(marks);
    for (const run of [pieces, pieces.slice(0, 8), pieces.slice(12, 20)]) {
      const fast = sanitizePieces(run, marks);
      const plain = referenceSanitizePieces(run, marks);
      expect(shape(fast.fragment)).toEqual(shape(plain.fragment));
      expect(startIndices(fast.fragment, fast.starts)).toEqual(startIndices(plain.fragment, plain.starts));
    }
  });

  it.each(DOCUMENTS.map((text, i) => [i, text] as const))("rendered document %i, whole and in pieces", (_i, text) => {
    const pieces = piecesOf(text, marks);
    const whole = pieces.join("");
    expect(shape(sanitizeDocumentFragment(whole, marks))).toEqual(shape(referenceSanitizeFragment(whole, marks)));
    expect(sanitizeDocumentHtml(whole, marks)).toBe(referenceSanitizeHtml(whole, marks));
    const fast = sanitizePieces(pieces, marks);
    const plain = referenceSanitizePieces(pieces, marks);
    expect(fast.starts).not.toBeNull();
    expect(shape(fast.fragment)).toEqual(shape(plain.fragment));
    expect(startIndices(fast.fragment, fast.starts)).toEqual(startIndices(plain.fragment, plain.starts));
    // The keyed marks came out under the real names, and only those.
    expect(fast.fragment.querySelector("[data-source-line]")).not.toBeNull();
    expect(html(fast.fragment)).not.toContain(marks.classPrefix);
    expect(html(fast.fragment)).not.toContain(marks.line);
  });

  it("the marks of one render are not those of another", () => {
    const other = newOwnMarks();
    const input = `<p ${marks.line}="1" class="${marks.classPrefix}sorvel-alert">x</p>`;
    const fast = sanitizeDocumentFragment(input, other);
    expect(shape(fast)).toEqual(shape(referenceSanitizeFragment(input, other)));
    expect(fast.querySelector("[data-source-line], .sorvel-alert")).toBeNull();
  });
});

describe("a frameset in the document", () => {
  it.each([
    ["at the very start", ["<frameset>\n<frame src=\"x.html\">\n</frameset>\n", "<h1>Hello</h1>\n", "<p>Text after.</p>\n"]],
    ["at the start of a later run", ["\n", "<frameset cols=\"50%,50%\"><frame src=\"a\"><frame src=\"b\"></frameset>\n", "<p>Text after.</p>\n"]],
    ["after blocks that hold no text", ["<hr class=\"x\">\n", "<div></div>\n", "<frameset>\n", "<p>Text after.</p>\n"]],
  ])("%s is dropped, and the pieces stay", (_name, pieces) => {
    const marks = newOwnMarks();
    const { fragment, starts } = sanitizePieces(pieces, marks);
    expect(fragment.querySelector("frameset, frame")).toBeNull();
    expect(fragment.textContent).toContain("Text after.");
    expect(starts).toHaveLength(pieces.length);
    // Nothing of the sanitiser's own is left behind.
    expect(fragment.firstChild?.textContent).not.toBe("-");
    expect(fragment.querySelector("i")).toBeNull();
  });

  it("in the one-pass sanitiser leaves an empty document, not nothing at all", () => {
    const fragment = sanitizeDocumentFragment("<frameset><frame src=\"x\"></frameset><p>after</p>");
    expect(fragment).toBeInstanceOf(DocumentFragment);
    expect(fragment.childNodes).toHaveLength(0);
    expect(sanitizeDocumentHtml("<frameset><frame src=\"x\"></frameset><p>after</p>")).toBe("");
  });

  it("renders a Markdown file that starts with one", () => {
    const marks = newOwnMarks();
    const pieces = piecesOf("<frameset>\n<frame src=\"x.html\">\n</frameset>\n\n# Hello\n\nSome text.\n", marks);
    const { fragment, starts } = sanitizePieces(pieces, marks);
    expect(fragment.querySelector("h1")?.textContent).toBe("Hello");
    expect(starts).not.toBeNull();
  });
});
