import type { Delimiter, MarkdownIt, StateInline } from "markdown-it";

/**
 * Tags whose content the HTML parser reads as raw text (or that hide or embed
 * everything after them): left as tags, one `<textarea>` in prose would turn
 * the rest of the file into literal markup. GitHub shows them as text by
 * escaping their opening "<"; "noscript" is added because the web view runs
 * with scripting on, where it swallows its content as well.
 */
const FILTERED_TAG = /<(?=\/?(?:title|textarea|style|xmp|iframe|noembed|noframes|plaintext|script|noscript)(?:[\s/>]|$))/gi;

/** Escapes the opening "<" of the filtered tags in a piece of raw HTML. */
export function filterRawHtml(html: string): string {
  return html.replace(FILTERED_TAG, "&lt;");
}

/** Raw HTML blocks and inline tags pass the tag filter before they are emitted. */
export function tagFilter(md: MarkdownIt): void {
  md.renderer.rules.html_block = (tokens, idx) => filterRawHtml(tokens[idx]?.content ?? "");
  md.renderer.rules.html_inline = (tokens, idx) => filterRawHtml(tokens[idx]?.content ?? "");
}

const TILDE = 0x7e;
/** A run of two tildes pairs only with another run of two. */
const DOUBLE_TILDE = 0x7e7e;

function tokenizeTildes(state: StateInline, silent: boolean): boolean {
  if (silent || state.src.charCodeAt(state.pos) !== TILDE) return false;
  const scanned = state.scanDelims(state.pos, true);
  const length = scanned.length;
  if (length > 2) {
    // Three or more tildes never strike through: the whole run is text.
    state.pending += "~".repeat(length);
    state.pos += length;
    return true;
  }
  const token = state.push("text", "", 0);
  token.content = "~".repeat(length);
  state.delimiters.push({
    marker: length === 1 ? TILDE : DOUBLE_TILDE,
    length: 0,
    token: state.tokens.length - 1,
    end: -1,
    open: scanned.can_open,
    close: scanned.can_close,
  });
  state.pos += length;
  return true;
}

function pairTildes(state: StateInline, delimiters: Delimiter[]): void {
  for (const opener of delimiters) {
    if ((opener.marker !== TILDE && opener.marker !== DOUBLE_TILDE) || opener.end === -1) continue;
    const closer = delimiters[opener.end];
    if (!closer) continue;
    const markup = opener.marker === TILDE ? "~" : "~~";
    for (const [index, type, nesting] of [
      [opener.token, "del_open", 1],
      [closer.token, "del_close", -1],
    ] as const) {
      const token = state.tokens[index];
      if (!token) continue;
      token.type = type;
      token.tag = "del";
      token.nesting = nesting;
      token.markup = markup;
      token.content = "";
    }
  }
}

function postProcessTildes(state: StateInline): boolean {
  pairTildes(state, state.delimiters);
  for (const meta of state.tokens_meta) {
    if (meta?.delimiters) pairTildes(state, meta.delimiters);
  }
  return false;
}

/**
 * Strikethrough as GitHub reads it: one or two tildes on each side (the same
 * number on both), rendered as `del`; runs of three or more stay text.
 */
export function strikethrough(md: MarkdownIt): void {
  md.inline.ruler.at("strikethrough", tokenizeTildes);
  md.inline.ruler2.at("strikethrough", postProcessTildes);
}

/** Tildes and underscores that end a URL close strikethrough or emphasis around it. */
const URL_TAIL = /[~_]+$/;

/**
 * Automatic links stop before trailing "~" and "_", as GitHub's do, so
 * `~~http://example.com~~` strikes a link instead of linking "…com~~".
 */
export function linkTail(md: MarkdownIt): void {
  const linkify = md.linkify;
  const matchAtStart = linkify.matchAtStart.bind(linkify);
  const match = linkify.match.bind(linkify);
  type Match = NonNullable<ReturnType<typeof matchAtStart>>;
  const trim = (link: Match): Match => {
    const cut = URL_TAIL.exec(link.raw)?.[0].length ?? 0;
    if (cut === 0 || cut >= link.raw.length) return link;
    return {
      ...link,
      raw: link.raw.slice(0, -cut),
      text: link.text.slice(0, -cut),
      url: link.url.endsWith(link.raw.slice(-cut)) ? link.url.slice(0, -cut) : link.url,
      lastIndex: link.lastIndex - cut,
    };
  };
  linkify.matchAtStart = (text: string) => {
    const link = matchAtStart(text);
    return link ? trim(link) : link;
  };
  linkify.match = (text: string) => match(text)?.map(trim) ?? null;
}

/**
 * Table cells carry their alignment as GitHub writes it, an `align`
 * attribute, which the sanitiser keeps and the web view honours.
 */
export function alignAttributes(md: MarkdownIt): void {
  md.core.ruler.push("sorvel_table_align", (state) => {
    for (const token of state.tokens) {
      if (token.type !== "th_open" && token.type !== "td_open") continue;
      const style = token.attrGet("style");
      const align = typeof style === "string" ? /^text-align:(left|center|right)$/.exec(style)?.[1] : undefined;
      if (!align || !token.attrs) continue;
      token.attrs = token.attrs.filter(([name]) => name !== "style");
      token.attrSet("align", align);
    }
  });
}
