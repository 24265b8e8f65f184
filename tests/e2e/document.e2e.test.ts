import { mkdtempSync, realpathSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sleep, startSorvel, tinyPng, until, type Sorvel } from "./harness";

const EVERYTHING = `---
title: Demo
---
# Sorvel demo

Some **bold** text, \`code\`, a [relative link](other.md), a [PDF](manual.pdf), [mail](mailto:me@example.com)
and a [web link](https://example.com). Plain file names: other.md and sub/deep.md.

| Name | Value |
|------|------:|
| a    | 1     |

- [x] done
- [ ] todo

\`\`\`python
def hello(): return 1
\`\`\`

\`\`\`cpp
int main() { return 0; }
\`\`\`

\`\`\`nosuchlang
plain
\`\`\`

<details><summary>Raw</summary>inside</details>

![inside](pics/in.png) ![outside](/etc/x.png) ![web](https://example.com/x.png)

## Links
`;

describe("a rendered document", () => {
  let app: Sorvel;
  let dir: string;
  const text = (css: string) => app.driver.executeScript(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
  const notice = () => app.driver.executeScript("return document.querySelector('.notice')?.textContent ?? null") as Promise<string | null>;

  beforeAll(async () => {
    dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-doc-")));
    writeFileSync(join(dir, "README.md"), EVERYTHING);
    writeFileSync(join(dir, "other.md"), "# Other\n\nBack to [readme](README.md).\n");
    writeFileSync(join(dir, "manual.pdf"), "%PDF");
    mkdirSync(join(dir, "pics"));
    writeFileSync(join(dir, "pics/in.png"), tinyPng);
    app = await startSorvel({ args: [join(dir, "README.md")] });
    await until(() => text("h1"), (t) => t === "Sorvel demo", "the document");
  });
  afterAll(async () => app?.quit());

  it("shows every construct", async () => {
    const facts = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const body = document.querySelector(".markdown-body");
      const img = body.querySelector("img");
      const check = () => ({
        frontMatter: body.querySelector("details.sorvel-frontmatter summary")?.textContent,
        table: body.querySelectorAll("table td").length,
        alignRight: body.querySelector("table td:last-child")?.getAttribute("style"),
        tasks: [...body.querySelectorAll("input.task-list-item-checkbox")].map((c) => [c.checked, c.disabled]),
        python: !!body.querySelector("code.language-python .hljs-keyword"),
        cpp: !!body.querySelector("code.language-cpp .hljs-keyword"),
        unknownFence: body.querySelector("code.language-nosuchlang")?.children.length,
        rawDetails: body.querySelectorAll("details").length,
        image: img && img.complete ? img.naturalWidth : null,
        imageSrc: img?.getAttribute("src"),
        blocked: [...body.querySelectorAll(".sorvel-blocked-img")].map((s) => s.textContent),
        fileLinks: [...body.querySelectorAll(".sorvel-filelink")].map((a) => a.getAttribute("data-path")),
        headingIds: [...body.querySelectorAll("h1, h2")].map((h) => h.id),
        lines: body.querySelector("h1")?.getAttribute("data-source-line"),
      });
      const wait = () => (img && !img.complete ? setTimeout(wait, 50) : done(check()));
      wait();
    `);
    expect(facts).toMatchObject({
      frontMatter: "Front matter",
      table: 2,
      tasks: [
        [true, true],
        [false, true],
      ],
      python: true,
      cpp: true,
      unknownFence: 0,
      rawDetails: 2,
      image: 2,
      blocked: ["🚫 Image blocked: /etc/x.png", "🚫 Image blocked: https://example.com/x.png"],
      fileLinks: [join(dir, "other.md"), join(dir, "sub/deep.md")],
      headingIds: ["sorvel-demo", "links"],
      lines: "3",
    });
    expect((facts as { imageSrc: string }).imageSrc).toMatch(/^sorvel-asset:\/\/localhost\//);
  });

  it("says why a link is not followed", async () => {
    await app.driver.findElement(By.css("a[href='mailto:me@example.com']")).click();
    expect(await until(notice, (n) => n !== null, "a notice")).toBe(
      "Link blocked (outside the added folders or unsupported)",
    );
    await app.driver.findElement(By.css("a[href='manual.pdf']")).click();
    await until(notice, (n) => n?.startsWith("This links to a non-Markdown") ?? false, "the non-Markdown notice");
    expect(await app.driver.executeScript("return location.href")).toBe("sorvel-app://localhost/index.html");
  });

  it("follows a relative link to another Markdown file, and back", async () => {
    await app.driver.findElement(By.css("a[href='other.md']")).click();
    await until(() => text("h1"), (t) => t === "Other", "other.md");
    await sleep(500); // past the double-click window
    await app.driver.findElement(By.css("a[href='README.md']")).click();
    await until(() => text("h1"), (t) => t === "Sorvel demo", "README.md again");
  });

  it("reloads the file in place when another program rewrites it", async () => {
    writeFileSync(join(dir, "README.md"), EVERYTHING.replace("# Sorvel demo", "# Sorvel demo, edited"));
    await until(() => text("h1"), (t) => t === "Sorvel demo, edited", "the reload");
    expect(await text(".pane-reloaded")).toMatch(/^↻ reloaded \d/);
  });
});

describe("very large files", () => {
  let app: Sorvel;
  afterAll(async () => app?.quit());

  it("renders 1 500 000 characters and shows one more as plain text", async () => {
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-big-")));
    const line = "Some words in a paragraph that goes on for a while.\n\n"; // 53 characters
    const head = "# Big\n\n";
    const body = line.repeat(Math.floor((1_500_000 - head.length) / line.length));
    const exact = (head + body).padEnd(1_500_000, "x");
    writeFileSync(join(dir, "exact.md"), exact);
    writeFileSync(join(dir, "over.md"), exact + "y");
    app = await startSorvel({ args: [join(dir, "exact.md")] });
    const state = () =>
      app.driver.executeScript(`return {
        h1: document.querySelector(".markdown-body h1")?.textContent ?? null,
        banner: document.querySelector(".plain-banner")?.textContent ?? null,
        plain: document.querySelector("pre.sorvel-plain")?.textContent.length ?? null,
      }`) as Promise<{ h1: string | null; banner: string | null; plain: number | null }>;
    expect(await until(state, (s) => s.h1 !== null, "the rendered document", 30_000)).toEqual({
      h1: "Big",
      banner: null,
      plain: null,
    });
    await app.quit();

    app = await startSorvel({ args: [join(dir, "over.md")] });
    const plain = await until(state, (s) => s.plain !== null, "the plain-text fallback", 30_000);
    expect(plain).toEqual({
      h1: null,
      banner: "Large file — showing plain text (GFM-style rendering skipped)",
      plain: 1_500_001,
    });
  });
});

describe("untrusted Markdown", () => {
  let app: Sorvel;
  afterAll(async () => app?.quit());

  it("renders hostile payloads inert in the real web view", async () => {
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-hostile-")));
    const payloads = [
      `<script>window.__pwned = "script"</script>`,
      `<img src="x.png" onerror="window.__pwned = 'onerror'">`,
      `<a href="javascript:window.__pwned='js'">js link</a>`,
      `<a href="&#106;avascript:window.__pwned='entity'">entity link</a>`,
      `[md js](javascript:window.__pwned='md')`,
      `<a href="data:text/html,<script>parent.__pwned='data'</script>">data link</a>`,
      `<svg onload="window.__pwned='svg'"><script>window.__pwned='svgscript'</script></svg>`,
      `<iframe src="https://example.com"></iframe><object data="x.swf"></object><embed src="x.swf">`,
      `<form action="https://example.com"><input name="q"><button>go</button></form>`,
      `<meta http-equiv="refresh" content="0; url=https://example.com">`,
      `<div style="background:url(https://example.com/track.png)">styled</div>`,
      `<style>body { background: url(https://example.com/x.png) }</style>`,
      `<img src=x onerror="window.webkit.messageHandlers.sorvel.postMessage('{}')">`,
      `<details open ontoggle="window.__pwned='toggle'"><summary>t</summary>x</details>`,
      `<map name="m"><area shape="default" href="other.md"></map><img usemap="#m" width="40" height="40" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">`,
    ];
    writeFileSync(join(dir, "evil.md"), `# Evil\n\n${payloads.join("\n\n")}\n`);
    app = await startSorvel({ args: [join(dir, "evil.md")] });
    await until(
      () => app.driver.executeScript("return document.querySelector('.markdown-body h1')?.textContent ?? null"),
      (t) => t === "Evil",
      "the document",
    );
    // Give late handlers (image errors, toggles, refreshes) their chance.
    for (const link of await app.driver.findElements(By.css(".markdown-body a"))) await link.click().catch(() => {});
    // An image map's area is a link the pane does not handle: the host still refuses to navigate.
    await app.driver.executeScript("document.querySelector('.markdown-body area')?.click()");
    await sleep(1500);
    const facts = await app.driver.executeScript(`
      const body = document.querySelector(".markdown-body");
      return {
        pwned: window.__pwned ?? null,
        href: location.href,
        dangerous: [...body.querySelectorAll("script, iframe, object, embed, form, meta, style, [onerror], [onload], [ontoggle]")]
          .filter((e) => !(e.localName === "style" && e.textContent === "")) // emptied, inert
          .map((e) => e.outerHTML),
        jsHrefs: [...body.querySelectorAll("a[href]")].filter((a) => /^\\s*(javascript|data):/i.test(a.getAttribute("href"))).length,
        styled: body.querySelector("div[style]")?.getAttribute("style") ?? null,
      };
    `);
    expect(facts).toEqual({ pwned: null, href: "sorvel-app://localhost/index.html", dangerous: [], jsHrefs: 0, styled: null });
  });
});
