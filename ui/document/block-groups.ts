import { filterRawHtml } from "./gfm-syntax";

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

/**
 * What raw HTML leaves open, as far as a cut is concerned: a stack of open
 * element names, plus whether the text sits in a comment, or in something
 * this reader does not follow (which then never ends). The raw HTML it is
 * given has been through the tag filter, so `<script>`, `<textarea>` and
 * their kin arrive as text and no raw-text element can occur.
 */
export class OpenHtml {
  private stack: string[] = [];
  private inside: "comment" | "unknown" | null = null;

  get balanced(): boolean {
    return this.stack.length === 0 && this.inside === null;
  }

  /** Reads one piece of raw HTML as the parser would meet it. */
  feed(html: string): void {
    let i = 0;
    const n = html.length;
    while (i < n) {
      if (this.inside === "unknown") return;
      if (this.inside === "comment") {
        const close = commentEnd(html, i);
        if (close < 0) return;
        i = close;
        this.inside = null;
        continue;
      }
      const lt = html.indexOf("<", i);
      if (lt < 0) return;
      i = lt + 1;
      if (html.startsWith("!--", i)) {
        i += 3;
        // "<!-->" and "<!--->" are whole (empty) comments.
        if (html[i] === ">") i += 1;
        else if (html.startsWith("->", i)) i += 2;
        else this.inside = "comment";
        continue;
      }
      if (html.startsWith("![CDATA[", i)) {
        // Text inside SVG or MathML, a bogus comment elsewhere: not followed.
        this.inside = "unknown";
        return;
      }
      if (html[i] === "!" || html[i] === "?") {
        // A doctype or processing instruction: one bogus comment up to ">".
        const gt = html.indexOf(">", i);
        if (gt < 0) {
          this.inside = "unknown";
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
        this.inside = "unknown";
        return;
      }
      i = end;
      const lower = name.toLowerCase();
      if (closing) {
        // An end tag closes for sure only what is innermost; anything else
        // (formatting elements, special ones in between) is left open, which
        // only keeps more of the document in one piece.
        if (this.stack[this.stack.length - 1] === lower) this.stack.pop();
        continue;
      }
      if (VOID.has(lower)) continue;
      // "<div/>" opens a div in HTML; only foreign elements honour the slash,
      // and keeping them on the stack only makes the cut more cautious.
      this.stack.push(lower);
    }
  }
}

/** The index after the end of a comment whose text starts at `from`, or -1. */
function commentEnd(html: string, from: number): number {
  const plain = html.indexOf("-->", from);
  const bang = html.indexOf("--!>", from);
  if (plain < 0) return bang < 0 ? -1 : bang + 4;
  if (bang < 0 || plain < bang) return plain + 3;
  return bang + 4;
}

/**
 * The index just after the ">" that ends a tag whose name ends at `from`, or
 * -1. Quotes count only where an attribute value starts, after "=".
 */
function tagEnd(html: string, from: number): number {
  let i = from;
  while (i < html.length) {
    const c = html[i]!;
    if (c === ">") return i + 1;
    if (c === "=") {
      i++;
      while (i < html.length && /\s/.test(html[i]!)) i++;
      const quote = html[i];
      if (quote === '"' || quote === "'") {
        const close = html.indexOf(quote, i + 1);
        if (close < 0) return -1;
        i = close + 1;
        continue;
      }
      continue;
    }
    i++;
  }
  return -1;
}

function feedRawHtml(token: BlockToken, open: OpenHtml): boolean {
  let raw = false;
  if (token.type === "html_block" || token.type === "html_inline") {
    open.feed(filterRawHtml(token.content));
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
