import { describe, expect, it } from "vitest";

import { localFileUrl, rewriteImages } from "./images";
import { translate } from "./test-translate";

describe("localFileUrl", () => {
  it.each([
    ["/home/me/pic.png", "sorvel-asset://localhost/home/me/pic.png"],
    ["/home/me/a b/#1?.png", "sorvel-asset://localhost/home/me/a%20b/%231%3F.png"],
    ["/n/100%.png", "sorvel-asset://localhost/n/100%25.png"],
    ["/n/日本.png", "sorvel-asset://localhost/n/%E6%97%A5%E6%9C%AC.png"],
    ["C:/n/a.png", "sorvel-asset://localhost/C%3A/n/a.png"],
  ])("%s → %s", (path, url) => {
    expect(localFileUrl(path)).toBe(url);
  });
});

describe("rewriteImages", () => {
  const FILE = "/notes/guide/intro.md";
  const ROOTS = ["/notes"];

  function docWith(html: string, file = FILE): HTMLDivElement {
    const body = document.createElement("div");
    body.innerHTML = html;
    rewriteImages(body, file, ROOTS, translate);
    return body;
  }

  it.each([
    ["a sibling", "pic.png", "sorvel-asset://localhost/notes/guide/pic.png"],
    ["a file one folder up, with an encoded space", "../img/a%20b.png", "sorvel-asset://localhost/notes/img/a%20b.png"],
    ["a name with a malformed escape", "100%.png", "sorvel-asset://localhost/notes/guide/100%25.png"],
    ["an empty source inside the roots (the document's folder)", "", "sorvel-asset://localhost/notes/guide"],
  ])("loads %s through the local-file scheme", (_name, src, url) => {
    const img = docWith(`<p>a <img src="${src}" alt="x"> b</p>`).querySelector("img")!;
    expect(img.getAttribute("src")).toBe(url);
    expect(img.classList.contains("sorvel-broken-img")).toBe(false);
  });

  it.each([
    ["an https URL", "https://example.com/x.png"],
    ["a protocol-relative URL", "//example.com/x.png"],
    ["an absolute path inside the roots", "/notes/guide/pic.png"],
    ["a drive path", "C:/notes/pic.png"],
    ["a path that leads outside", "../../etc/pic.png"],
    ["a file URL", "file:///notes/pic.png"],
  ])("blocks %s in place", (_name, src) => {
    const p = docWith(`<p>a <img src="${src}" alt="x"> b</p>`).querySelector("p")!;
    expect(p.querySelector("img")).toBeNull();
    const marker = p.querySelector("span.sorvel-blocked-img")!;
    expect(marker.textContent).toBe(`🚫 Image blocked: ${src}`);
    expect(marker.getAttribute("title")).toBe("External or out-of-scope images are not loaded (read-only scope)");
    expect(p.textContent).toBe(`a 🚫 Image blocked: ${src} b`);
  });

  it.each([
    ["an empty source", '<img src="">'],
    ["no source at all", "<img>"],
  ])("shows the empty-source text for %s outside the roots", (_name, html) => {
    const marker = docWith(html, "/elsewhere/doc.md").querySelector("span.sorvel-blocked-img")!;
    expect(marker.textContent).toBe("🚫 Image blocked: (empty src)");
  });

  it("leaves data: images alone", () => {
    const src = "data:image/png;base64,iVBORw0KGgo=";
    const img = docWith(`<img src="${src}">`).querySelector("img")!;
    expect(img.getAttribute("src")).toBe(src);
    img.dispatchEvent(new Event("error"));
    expect(img.className).toBe("");
  });

  it("marks an image that fails to load with the source as written", () => {
    const img = docWith('<img src="../img/missing%20one.png" alt="chart">').querySelector("img")!;
    img.dispatchEvent(new Event("error"));
    expect(img.classList.contains("sorvel-broken-img")).toBe(true);
    expect(img.alt).toBe("⚠️ Cannot load image: ../img/missing%20one.png");
  });

  it("handles every image of the document, blocked ones next to each other included", () => {
    const body = docWith('<img src="http://a/1.png"><img src="http://a/2.png"><img src="ok.png">');
    expect([...body.children].map((el) => el.localName)).toEqual(["span", "span", "img"]);
  });
});
