import { describe, expect, it } from "vitest";

import { fenceNamesIn } from "./early-grammars";

describe("fenceNamesIn", () => {
  it.each([
    ["a plain fence", "```ts\ncode\n```\n", ["ts"]],
    ["tildes and an info string", "~~~~ python title=x\ncode\n~~~~\n", ["python"]],
    ["indented, in a quote and in lists", "   ```js\n```\n> ```rust\n> ```\n- ```go\n  ```\n1. ```c\n   ```\n", ["js", "rust", "go", "c"]],
    ["each name once", "```sh\n```\n```sh\n```\n", ["sh"]],
    ["a fence with no language", "```\ncode\n```\n", []],
    ["attributes in braces are no name", "``` {.python}\n```\n", []],
    ["backticks inline are no fence", "Use ```ts``` in text\n", []],
  ])("%s", (_name, text, names) => {
    expect(fenceNamesIn(text)).toEqual(names);
  });
});
