import { describe, expect, it } from "vitest";

import { linkFileNames } from "./file-links";
import { rewriteImages } from "./images";
import { loadMath, typesetMath } from "./math";
import { gfmRenderer } from "./pipeline";
import { translate } from "./test-translate";

const FILE = "/notes/doc.md";
const ROOTS = ["/notes"];

/**
 * The document as the pane leaves it: rendered, its images decided while the
 * nodes are detached, then inserted and its file names processed.
 */
function renderDoc(markdown: string): HTMLDivElement {
  const body = document.createElement("div");
  const fragment = gfmRenderer.renderFragment(markdown, translate);
  rewriteImages(fragment, FILE, ROOTS, translate);
  body.append(fragment);
  linkFileNames(body, FILE, ROOTS);
  return body;
}

const ACTIVE_ELEMENTS =
  "script, iframe, frame, frameset, object, embed, applet, form, button, select, textarea, dialog, meta, link, base, portal";

const SCRIPT_URL = /^(?:javascript|vbscript|data):/;
const CSS_FETCH = /url\s*\(|@import|image-set|\\/i;
const SVG_NS = "http://www.w3.org/2000/svg";

/** Lower-cased and without the white space and control characters that browsers skip in URLs. */
function squeeze(url: string): string {
  return url.replace(/[\u0000-\u0020]/g, "").toLowerCase();
}

/** Everything that could run script, navigate on its own or fetch from outside the roots. */
function problems(root: Element): string[] {
  const found: string[] = [];
  for (const element of root.querySelectorAll(ACTIVE_ELEMENTS)) found.push(`element ${element.localName}`);
  for (const element of root.querySelectorAll("*")) {
    const tag = element.localName;
    if (tag === "style" && CSS_FETCH.test(element.textContent ?? "")) found.push("style sheet that fetches");
    for (const { name, value } of element.attributes) {
      const url = squeeze(value);
      if (/^on/i.test(name)) found.push(`${tag} ${name}`);
      else if (name === "style" && CSS_FETCH.test(value)) found.push(`${tag} style that fetches`);
      else if (["srcset", "poster", "background", "action", "formaction", "ping", "data"].includes(name))
        found.push(`${tag} ${name}`);
      else if (name === "src" && tag !== "img") found.push(`${tag} src`);
      else if (name === "src" && !url.startsWith("data:image/") && !/^sorvel-asset:\/\/localhost\/notes(?:\/|$)/.test(url))
        found.push(`img src ${value}`);
      else if ((name === "href" || name === "xlink:href") && SCRIPT_URL.test(url)) found.push(`${tag} ${name} ${value}`);
      else if ((name === "href" || name === "xlink:href") && element.namespaceURI === SVG_NS && tag !== "a" && !url.startsWith("#"))
        found.push(`svg ${tag} ${name}`);
      else if (name === "target" || name === "http-equiv") found.push(`${tag} ${name}`);
    }
  }
  return found;
}

describe("hostile documents come out inert", () => {
  it.each([
    ["a script element", "<script>alert(1)</script>\n\ntext"],
    ["a script inside a paragraph", "text <script>alert(1)</script> more"],
    ["event handlers", '<p onclick="alert(1)" onmouseover="alert(2)">x</p>\n\n<img src="a.png" onerror="alert(1)">'],
    ["an event handler on details", '<details open ontoggle="alert(1)"><summary>s</summary></details>'],
    ["a javascript: Markdown link", "[click](javascript:alert(1))"],
    ["a javascript: link in HTML", '<a href="javascript:alert(1)">x</a> <a href=" JaVaScRiPt:alert(1)">y</a>'],
    ["an entity-encoded javascript: link", '<a href="&#106;avascript:alert(1)">x</a>\n\n[y](&#106;avascript:alert(1))'],
    ["a tab inside javascript:", '<a href="java&#9;script:alert(1)">x</a>'],
    ["a data: link", '<a href="data:text/html,<script>alert(1)</script>">x</a>\n\n[y](data:text/html;base64,PHNjcmlwdD4=)'],
    ["a javascript: image", '<img src="javascript:alert(1)">\n\n![x](javascript:alert(1))'],
    ["a remote image", "![x](https://evil.example/x.png) <img src=\"//evil.example/y.png\">"],
    ["an image with a remote srcset", '<img src="a.png" srcset="https://evil.example/x.png 2x">'],
    ["a picture with a remote source", '<picture><source srcset="https://evil.example/x.png"><img src="a.png"></picture>'],
    ["svg with script", "<svg><script>alert(1)</script><circle r='1'/></svg>"],
    ["svg with onload", '<svg onload="alert(1)"><circle r="1"/></svg>'],
    ["svg with a javascript: link", '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>'],
    ["svg with a remote image and use", '<svg><image href="https://evil.example/x.png"/><use href="https://evil.example/s.svg#a"/></svg>'],
    ["svg animating a link to javascript:", '<svg><a><animate attributeName="href" to="javascript:alert(1)"/><text>x</text></a></svg>'],
    ["MathML with a javascript: link", '<math><mi xlink:href="javascript:alert(1)">x</mi></math>'],
    ["an iframe", '<iframe src="https://evil.example"></iframe>\n\n<iframe srcdoc="<script>alert(1)</script>"></iframe>'],
    ["object and embed", '<object data="https://evil.example/x.swf"></object>\n\n<embed src="https://evil.example/x">'],
    ["a form", '<form action="https://evil.example"><input name="q"><button formaction="https://evil.example">go</button></form>'],
    ["an image input", '<input type="image" src="https://evil.example/i.png">'],
    ["a meta refresh", 'text\n\n<meta http-equiv="refresh" content="0;url=https://evil.example">'],
    ["a base and a style sheet link", 'text\n\n<base href="https://evil.example/"><link rel="stylesheet" href="https://evil.example/x.css">'],
    ["a style element with url()", "text\n\n<style>body { background: url(https://evil.example/x.png) }</style>"],
    ["a style element with @import", 'text\n\n<style>@import "https://evil.example/x.css";</style>'],
    ["a style attribute with url()", "<p style=\"background: url('https://evil.example/x.png')\">x</p>"],
    ["a style attribute with an escaped url()", '<p style="background: \\75 rl(https://evil.example/x.png)">x</p>'],
    ["media with remote sources", '<video src="https://evil.example/v.mp4" poster="https://evil.example/p.png"></video><audio src="https://evil.example/a.mp3"></audio>'],
    ["a table background", '<table background="https://evil.example/b.png"><tr><td>x</td></tr></table>'],
    ["a link that opens a new window", '<a href="https://example.com" target="_blank" ping="https://evil.example/p">x</a>'],
  ])("%s", (_name, markdown) => {
    expect(problems(renderDoc(markdown))).toEqual([]);
  });

  it.each([
    ["a footnote label", '[^x"onclick="alert(1)]\n\n[^x"onclick="alert(1)]: <img src="https://evil.example/n.png">'],
    ["a footnote holding raw HTML", "Ref[^1].\n\n[^1]: <script>alert(1)</script> <a href=\"javascript:alert(1)\">x</a>"],
    ["an alert holding raw HTML", '> [!WARNING]\n> <img src=x onerror=alert(1)> <div style="background:url(https://evil.example/a)">x</div>'],
    ["an alert marker with markup", "> [!NOTE]<script>alert(1)</script>\n> x"],
    ["TeX \\href and \\url", "$\\href{javascript:alert(1)}{a}$ $\\url{https://evil.example}$"],
    ["TeX \\htmlClass, \\htmlStyle and \\htmlData", "$\\htmlClass{sorvel-filelink}{a} \\htmlStyle{background:url(https://evil.example/x)}{b} \\htmlData{path=/etc}{c}$"],
    ["TeX \\includegraphics", "$$\n\\includegraphics[width=1em]{https://evil.example/x.png}\n$$"],
    ["TeX breaking out of its element", "$</span><img src=x onerror=alert(1)>$ and $`</span><script>alert(1)</script>`$"],
  ])("%s, typeset", async (_name, markdown) => {
    const doc = renderDoc(markdown);
    typesetMath(doc, await loadMath(), translate);
    expect(problems(doc)).toEqual([]);
    expect(doc.querySelector(".sorvel-filelink, [data-path]")).toBeNull();
  });

  it("decides every image before it reaches the live document", () => {
    const fragment = gfmRenderer.renderFragment(
      '![a](http://127.0.0.1:9/a.png) ![b](//127.0.0.1:9/b.png) <img src="https://127.0.0.1:9/c.png"> <image src="http://127.0.0.1:9/d.png"> ![e](e.png)',
      translate,
    );
    // The sanitiser's nodes belong to an inert document, where nothing loads.
    expect(fragment.ownerDocument).not.toBe(document);
    rewriteImages(fragment, FILE, ROOTS, translate);
    const sources = Array.from(fragment.querySelectorAll("img"), (img) => img.getAttribute("src"));
    expect(sources).toEqual(["sorvel-asset://localhost/notes/e.png"]);
    expect(fragment.querySelectorAll(".sorvel-blocked-img")).toHaveLength(4);
  });

  it("keeps harmless inline styling but no style sheet, which would reach the whole app", () => {
    const doc = renderDoc('<p style="color: red">red</p>\n\ntext\n\n<style>p { color: blue }</style>');
    expect(doc.querySelector("p")!.getAttribute("style")).toBe("color: red");
    expect(doc.querySelector("style")).toBeNull();
  });

  it("keeps data: images", () => {
    const src = "data:image/png;base64,iVBORw0KGgo=";
    expect(renderDoc(`![dot](${src})`).querySelector("img")!.getAttribute("src")).toBe(src);
  });
});
