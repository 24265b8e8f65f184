// These plug-ins ship no types; this covers the calls we make.
declare module "markdown-it-footnote" {
  import type { MarkdownIt } from "markdown-it";
  function footnote(md: MarkdownIt): void;
  export default footnote;
}

declare module "markdown-it-emoji" {
  import type { MarkdownIt } from "markdown-it";
  interface EmojiOptions {
    /** Name → emoji text; the full set when left out. */
    defs?: Record<string, string>;
    /** Emoticon → name; emoticons such as ":)" become emoji unless this is empty. */
    shortcuts?: Record<string, string | string[]>;
    enabled?: string[];
  }
  export function full(md: MarkdownIt, options?: EmojiOptions): void;
}
