import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { describe, expect, it, vi } from "vitest";

import {
  DOCUMENT_MONO_STACK,
  DOCUMENT_SANS_STACK,
  UI_STACK,
  canvasFontCheck,
  installPresentStacks,
  presentStack,
  stackFamilies,
  wantsPresentStacks,
} from "./font-stacks";

const LINUX_UA =
  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15";

/**
 * A 2D context that measures as the engine would: the first family of the
 * font that `installed` has decides the width (each font its own width).
 */
function fakeContext(installed: Record<string, number>): CanvasRenderingContext2D {
  let font = "10px sans-serif";
  return {
    get font() {
      return font;
    },
    set font(value: string) {
      font = value;
    },
    measureText() {
      const family = stackFamilies(font.replace(/^\d+px /, "")).find((name) => name in installed);
      return { width: family === undefined ? 0 : installed[family]! } as TextMetrics;
    },
  } as unknown as CanvasRenderingContext2D;
}

describe("stackFamilies", () => {
  it.each([
    ["a plain list", "a, b,c", ["a", "b", "c"]],
    ["quoted names, commas inside quotes", `"Segoe UI", 'A, B', x`, [`"Segoe UI"`, `'A, B'`, "x"]],
    ["unquoted names of several words", "SF Mono, Liberation Mono, monospace", ["SF Mono", "Liberation Mono", "monospace"]],
    ["nothing", "  ", []],
  ])("splits %s", (_case, stack, families) => {
    expect(stackFamilies(stack)).toEqual(families);
  });
});

describe("presentStack", () => {
  it.each([
    ["drops the missing families ahead of the first one there", 'A, "B C", D, sans-serif', ["D"], 'D, sans-serif'],
    ["keeps the order and drops missing ones after it too", "A, D, E, F, serif", ["D", "F"], "D, F, serif"],
    ["keeps generic families, which always give a font", "A, Monospace, B", [], "Monospace"],
    ["keeps a stack whose families are all there", "D, E, serif", ["D", "E"], "D, E, serif"],
  ])("%s", (_case, stack, there, expected) => {
    expect(presentStack(stack, (family) => there.includes(family))).toBe(expected);
  });

  it("never asks about generic families", () => {
    const isThere = vi.fn(() => false);
    presentStack("A, sans-serif, serif, monospace, cursive, fantasy", isThere);
    expect(isThere.mock.calls).toEqual([["A"]]);
  });
});

describe("canvasFontCheck", () => {
  it.each([
    ["a missing family", "Missing", false],
    ["a family of its own width", "Wide", true],
    // Measures like the serif fallback, but not like the monospaced one.
    ["a family as wide as the serif fallback", "LikeSerif", true],
    ["a family as wide as the monospaced fallback", "LikeMono", true],
  ])("tells %s", (_case, family, there) => {
    const context = fakeContext({ serif: 100, monospace: 120, Wide: 130, LikeSerif: 100, LikeMono: 120 });
    expect(canvasFontCheck(context)(family)).toBe(there);
  });
});

describe("wantsPresentStacks", () => {
  it.each([
    ["the Linux web view", LINUX_UA, true],
    ["Windows", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36 Edg/120.0", false],
    ["macOS", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)", false],
    ["Android", "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36", false],
  ])("%s", (_case, userAgent, wanted) => {
    expect(wantsPresentStacks(userAgent)).toBe(wanted);
  });
});

describe("the stacks trimmed are the page's own", () => {
  const read = (path: string) => readFileSync(fileURLToPath(new URL(path, import.meta.url)), "utf8");
  const normal = (stack: string) => stackFamilies(stack).join(", ");

  it("the page's font, as style.css sets it on the root", () => {
    const root = /:root\s*\{[^}]*?font-family:\s*([^;]+);/.exec(read("./style.css"))?.[1];
    expect(normal(root ?? "")).toBe(normal(UI_STACK));
  });

  it.each([
    ["--fontStack-sansSerif", DOCUMENT_SANS_STACK],
    ["--fontStack-monospace", DOCUMENT_MONO_STACK],
  ])("documents' %s, as github-markdown-css sets it", (property, stack) => {
    const css = read("../node_modules/github-markdown-css/github-markdown.css");
    const value = new RegExp(`${property}:\\s*([^;]+);`).exec(css)?.[1];
    expect(normal(value ?? "")).toBe(normal(stack));
  });
});

describe("installPresentStacks", () => {
  it("puts the trimmed stacks after the page's style sheets, in the Linux web view only", () => {
    const context = fakeContext({ serif: 100, monospace: 120, '"Noto Sans"': 110, "Liberation Mono": 121 });
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context);
    const sheet = document.createElement("link");
    document.head.append(sheet);
    try {
      vi.spyOn(window.navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
      installPresentStacks(document);
      expect(document.querySelector('style[data-sorvel="font-stacks"]')).toBeNull();

      vi.spyOn(window.navigator, "userAgent", "get").mockReturnValue(LINUX_UA);
      installPresentStacks(document);
      const style = document.querySelector('style[data-sorvel="font-stacks"]');
      expect(style?.previousElementSibling).toBe(sheet);
      expect(style?.textContent).toBe(
        ":root { font-family: sans-serif; }\n" +
          ':root .markdown-body { --fontStack-sansSerif: "Noto Sans", sans-serif; ' +
          "--fontStack-monospace: Liberation Mono, monospace; }\n",
      );
      style?.remove();
    } finally {
      sheet.remove();
    }
  });
});
