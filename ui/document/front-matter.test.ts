import { describe, expect, it } from "vitest";

import { splitFrontMatter } from "./front-matter";

describe("splitFrontMatter", () => {
  it.each([
    ["three-line block before a heading", "---\ntitle: x\n---\n# H\n", "title: x", "# H\n", 3],
    ["closed by ...", "---\na: 1\n...\nbody", "a: 1", "body", 3],
    ["spaces and tabs after either fence", "--- \t\na: 1\n---  \nbody", "a: 1", "body", 3],
    ["closing fence is the last line, no final break", "---\na: 1\n---", "a: 1", "", 2],
    ["CRLF line breaks", "---\r\na: 1\r\nb: 2\r\n---\r\nbody", "a: 1\r\nb: 2", "body", 4],
    ["one empty line between the fences", "---\n\n---\nbody", "", "body", 3],
    ["the first closing fence ends it", "---\na\n---\nb\n---\n", "a", "b\n---\n", 3],
  ])("recognises %s", (_name, text, fm, body, bodyLine) => {
    expect(splitFrontMatter(text)).toEqual({ fm, body, bodyLine });
  });

  it.each([
    ["two fences with nothing between", "---\n---\nbody"],
    ["a space before the opening fence", " ---\na: 1\n---\n"],
    ["fences further down the file", "# Title\n---\na: 1\n---\n"],
    ["no closing fence", "---\na: 1\n"],
    ["a closing line with more dashes", "---\na: 1\n----\n"],
    ["an opening line with text after the dashes", "--- a\nb\n---\n"],
  ])("finds none with %s", (_name, text) => {
    expect(splitFrontMatter(text)).toEqual({ fm: null, body: text, bodyLine: 0 });
  });
});
