import { describe, expect, it } from "vitest";

import { linkFileNames, MAX_FILE_LINKS } from "./file-links";

const FILE = "/p/notes/index.md";
const ROOTS = ["/p"];

function linked(html: string): { body: HTMLDivElement; links: [string, string][] } {
  const body = document.createElement("div");
  body.innerHTML = html;
  const before = body.textContent;
  linkFileNames(body, FILE, ROOTS);
  expect(body.textContent).toBe(before);
  const links = [...body.querySelectorAll<HTMLElement>("span.sorvel-filelink")].map(
    (span): [string, string] => [span.textContent ?? "", span.dataset.path ?? ""],
  );
  return { body, links };
}

describe("linkFileNames", () => {
  it.each([
    ["a relative name in running text", "<p>see docs/a.md now</p>", [["docs/a.md", "/p/notes/docs/a.md"]]],
    ["./ and ../ prefixes", "<p>./a.md or ../b.md</p>", [["./a.md", "/p/notes/a.md"], ["../b.md", "/p/b.md"]]],
    ["a name in inline code", "<p>run <code>docs/a.md</code></p>", [["docs/a.md", "/p/notes/docs/a.md"]]],
    ["upper-case and long extensions", "<p>A.MD and b.markdown</p>", [["A.MD", "/p/notes/A.MD"], ["b.markdown", "/p/notes/b.markdown"]]],
    ["names inside emphasis and list items", "<ul><li><em>x.md</em></li><li>y.md</li></ul>", [["x.md", "/p/notes/x.md"], ["y.md", "/p/notes/y.md"]]],
    ["a name after punctuation", "<p>(a.md), “b.md”</p>", [["a.md", "/p/notes/a.md"], ["b.md", "/p/notes/b.md"]]],
    ["the name after a skipped absolute path", "<p>/abs/x.md then y.md</p>", [["y.md", "/p/notes/y.md"]]],
    ["the name after a skipped outside one", "<p>../../out.md then y.md</p>", [["y.md", "/p/notes/y.md"]]],
  ])("links %s", (_name, html, expected) => {
    expect(linked(html).links).toEqual(expected);
  });

  it.each([
    ["the tail of an absolute path", "<p>/home/me/docs/a.md</p>"],
    ["the tail of a URL", "<p>https://example.com/docs/a.md</p>"],
    ["a name in a fenced code block", "<pre><code>docs/a.md</code></pre>"],
    ["a name in a link", '<p><a href="x">docs/a.md</a></p>'],
    ["a name in the front-matter block", '<details><summary>fm</summary><pre>see: a.md</pre></details>'],
    ["a name in a drawing", "<svg><text>a.md</text></svg>"],
    ["a name that leads outside the roots", "<p>../../x.md</p>"],
    ["other extensions", "<p>a.mdx b.md5 c.md_ d.mdown e.txt</p>"],
    ["a name with non-ASCII letters before the extension", "<p>日本.md</p>"],
  ])("leaves %s as text", (_name, html) => {
    expect(linked(html).links).toEqual([]);
  });

  it("does not link inside an existing file link", () => {
    const { body } = linked('<p><span class="sorvel-filelink" data-path="/p/a.md">a.md</span></p>');
    expect(body.querySelector(".sorvel-filelink .sorvel-filelink")).toBeNull();
    expect(body.querySelectorAll(".sorvel-filelink")).toHaveLength(1);
  });

  it("makes each link a span with the resolved path", () => {
    const { body } = linked("<p>a <code>see ../b.md!</code></p>");
    const code = body.querySelector("code")!;
    expect(code.innerHTML).toBe('see <span class="sorvel-filelink" data-path="/p/b.md" title="/p/b.md" role="link">../b.md</span>!');
  });

  it.each([
    ["in one text", (n: number) => `<p>${Array.from({ length: n }, (_, i) => `f${i}.md`).join(" ")}</p>`],
    ["spread over paragraphs", (n: number) => Array.from({ length: n }, (_, i) => `<p>f${i}.md</p>`).join("")],
  ])("keeps the 501st name as text, names %s", (_name, build) => {
    const { body, links } = linked(build(MAX_FILE_LINKS + 1));
    expect(links).toHaveLength(MAX_FILE_LINKS);
    expect(links.at(-1)![0]).toBe(`f${MAX_FILE_LINKS - 1}.md`);
    expect(body.textContent).toContain(`f${MAX_FILE_LINKS}.md`);
  });
});

describe("a run of blocks linked before it goes into the document", () => {
  it("links as the whole document would, text between its blocks included", () => {
    const html = "<p>a.md</p>\nsee b.md<pre>c.md</pre>\n<div>d.md</div>";
    const whole = document.createElement("div");
    whole.innerHTML = html;
    linkFileNames(whole, FILE, ROOTS);
    const run = document.createRange().createContextualFragment(html);
    linkFileNames(run, FILE, ROOTS);
    const host = document.createElement("div");
    host.append(run);
    expect(host.innerHTML).toBe(whole.innerHTML);
    expect(host.querySelectorAll(".sorvel-filelink")).toHaveLength(3);
  });
});
