/**
 * Where a rendered document may be cut into pieces that are sanitised and
 * inserted one at a time, with the same result as one pass over the whole.
 *
 * Markdown's own blocks always close what they open, so a cut between two
 * top-level blocks is safe unless raw HTML is involved: an element that raw
 * HTML opens and leaves open (a `<div>` around Markdown, a `<b>` that the
 * HTML parser carries into the next paragraph, a comment or a `<script>`
 * that swallows what follows) joins the pieces after it until it is closed.
 * What cannot be told apart stays in one piece.
 */

/** The part of a markdown-it token that the cutting reads. */
export interface BlockToken {
  readonly type: string;
  readonly nesting: number;
  readonly content: string;
  readonly map: [number, number] | null;
  readonly children: readonly BlockToken[] | null;
}

/** One piece: tokens [start, end) of the stream, and the source lines they cover where known. */
export interface BlockGroup {
  start: number;
  end: number;
  /** First source line of the piece (body lines, before any offset), or null when unknown. */
  line: number | null;
}

/** Elements without content or end tag: they never stay open. */
const VOID = new Set([
  "area",
  "base",
  "br",
  "col",
  "embed",
  "hr",
  "img",
  "input",
  "keygen",
  "link",
  "meta",
  "param",
  "source",
  "track",
  "wbr",
]);

/** Elements whose content is text up to their own end tag. */
const RAW_TEXT = new Set(["script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"]);

/**
 * What raw HTML leaves open, as far as a cut is concerned: a stack of open
 * element names, plus the construct the text currently sits in, if any
 * (a comment, a raw-text element, or `plaintext`, which never ends).
 */
export class OpenHtml {
  private stack: string[] = [];
  private inside: { kind: "comment" } | { kind: "raw"; name: string } | { kind: "plaintext" } | null = null;

  get balanced(): boolean {
    return this.stack.length === 0 && this.inside === null;
  }

  /** Reads one piece of raw HTML as the parser would meet it. */
  feed(html: string): void {
    let i = 0;
    const n = html.length;
    while (i < n) {
      const inside = this.inside;
      if (inside?.kind === "plaintext") return;
      if (inside?.kind === "comment") {
        const close = html.indexOf("-->", i);
        if (close < 0) return;
        i = close + 3;
        this.inside = null;
        continue;
      }
      if (inside?.kind === "raw") {
        const end = findEndTag(html, inside.name, i);
        if (end < 0) return;
        i = end;
        this.inside = null;
        continue;
      }
      const lt = html.indexOf("<", i);
      if (lt < 0) return;
      i = lt + 1;
      if (html.startsWith("!--", i)) {
        this.inside = { kind: "comment" };
        i += 3;
        continue;
      }
      if (html[i] === "!" || html[i] === "?") {
        // A doctype, CDATA or processing instruction: one bogus construct up to ">".
        const gt = html.indexOf(">", i);
        if (gt < 0) {
          this.inside = { kind: "plaintext" };
          return;
        }
        i = gt + 1;
        continue;
      }
      const closing = html[i] === "/";
      const nameStart = closing ? i + 1 : i;
      const name = /^[A-Za-z][^\s/>]*/.exec(html.slice(nameStart, nameStart + 64))?.[0];
      if (!name) continue;
      const end = tagEnd(html, nameStart + name.length);
      if (end < 0) {
        // A tag that never ends takes the rest with it.
        this.inside = { kind: "plaintext" };
        return;
      }
      i = end;
      const lower = name.toLowerCase();
      if (closing) {
        const at = this.stack.lastIndexOf(lower);
        if (at >= 0) this.stack.length = at;
        continue;
      }
      if (VOID.has(lower)) continue;
      // "<div/>" opens a div in HTML; only foreign elements honour the slash,
      // and keeping them on the stack only makes the cut more cautious.
      if (lower === "plaintext") {
        this.inside = { kind: "plaintext" };
        return;
      }
      if (RAW_TEXT.has(lower)) {
        this.inside = { kind: "raw", name: lower };
        continue;
      }
      this.stack.push(lower);
    }
  }
}

/** The index just after the ">" that ends a tag whose name ends at `from`, or -1. */
function tagEnd(html: string, from: number): number {
  let quote: string | null = null;
  for (let i = from; i < html.length; i++) {
    const c = html[i];
    if (quote !== null) {
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === ">") {
      return i + 1;
    }
  }
  return -1;
}

/** The index after the end tag of raw-text element `name`, searching from `from`, or -1. */
function findEndTag(html: string, name: string, from: number): number {
  const lower = html.toLowerCase();
  let i = from;
  for (;;) {
    const at = lower.indexOf("</" + name, i);
    if (at < 0) return -1;
    const after = lower[at + 2 + name.length];
    if (after === undefined || after === ">" || after === "/" || /\s/.test(after)) {
      const gt = html.indexOf(">", at);
      return gt < 0 ? -1 : gt + 1;
    }
    i = at + 2;
  }
}

function feedRawHtml(token: BlockToken, open: OpenHtml): boolean {
  let raw = false;
  if (token.type === "html_block" || token.type === "html_inline") {
    open.feed(token.content);
    raw = true;
  }
  for (const child of token.children ?? []) raw = feedRawHtml(child, open) || raw;
  return raw;
}

/**
 * Cuts a token stream into pieces of whole top-level blocks. A piece ends
 * after a top-level block only when the raw HTML read so far is balanced, and
 * a piece never starts with a raw HTML block (at the start of a parse the
 * parser would put head elements such as `<meta>` or `<template>` in the head).
 */
export function blockGroups(tokens: readonly BlockToken[]): BlockGroup[] {
  const groups: BlockGroup[] = [];
  const open = new OpenHtml();
  let depth = 0;
  let start = 0;
  let line: number | null = null;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i]!;
    if (line === null && token.map) line = token.map[0];
    feedRawHtml(token, open);
    depth += token.nesting;
    if (depth > 0) continue;
    depth = 0;
    const next = tokens[i + 1];
    if (!open.balanced || next === undefined || next.type === "html_block") continue;
    groups.push({ start, end: i + 1, line });
    start = i + 1;
    line = null;
  }
  if (start < tokens.length) groups.push({ start, end: tokens.length, line });
  return groups;
}
