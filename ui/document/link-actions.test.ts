import { describe, expect, it } from "vitest";
import { anchorCandidates, linkMenuRequest, middleClickTarget, primaryClickAction } from "./link-actions";

const file = "/notes/guide/intro.md";
const roots = ["/notes"];

describe("primaryClickAction", () => {
  it.each([
    ["#setup", { kind: "anchor", candidates: ["setup"] }],
    ["HTTPS://example.com/x", { kind: "browser", url: "HTTPS://example.com/x" }],
    ["http://example.com", { kind: "browser", url: "http://example.com" }],
    ["other.md", { kind: "open", path: "/notes/guide/other.md" }],
    ["../README.markdown#part", { kind: "open", path: "/notes/README.markdown" }],
    ["../%E6%97%A5%E6%9C%AC.md", { kind: "open", path: "/notes/日本.md" }],
    ["manual.pdf", { kind: "notice", key: "nonMarkdownLink" }],
    ["../../etc/passwd.md", { kind: "notice", key: "linkBlocked" }],
    ["/notes/guide/other.md", { kind: "notice", key: "linkBlocked" }],
    ["mailto:me@example.com", { kind: "notice", key: "linkBlocked" }],
    ["javascript:alert(1)", { kind: "notice", key: "linkBlocked" }],
    ["C:/notes/x.md", { kind: "notice", key: "linkBlocked" }],
    ["", { kind: "none" }],
    [null, { kind: "none" }],
  ] as const)("%s", (href, action) => {
    expect(primaryClickAction(href, file, roots)).toEqual(action);
  });
});

describe("anchorCandidates", () => {
  it.each([
    ["Setup", ["Setup", "setup"]],
    ["%E6%97%A5%E6%9C%AC", ["%E6%97%A5%E6%9C%AC", "日本"]],
    ["%E6%97%A5%ZZ", ["%E6%97%A5%ZZ", "%25e6%2597%25a5%25zz"]],
    ["Install-Guide", ["Install-Guide", "install-guide"]],
  ])("%s", (fragment, candidates) => {
    expect(anchorCandidates(fragment)).toEqual(candidates);
  });
});

describe("middle clicks and link menus", () => {
  it.each([
    ["other.md", "/notes/guide/other.md", { kind: "md", path: "/notes/guide/other.md" }],
    ["http://example.com", null, { kind: "url", url: "http://example.com" }],
    ["mailto:x@y", null, null],
    ["#top", null, null],
    ["file.pdf", null, null],
    ["../../out.md", null, null],
  ] as const)("%s", (href, middle, menu) => {
    expect(middleClickTarget(href, file, roots)).toEqual(middle);
    expect(linkMenuRequest(href, file, roots)).toEqual(menu);
  });
});
