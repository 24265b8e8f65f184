import type { MarkdownIt, StateBlock, StateCore, Token } from "markdown-it";
import { full as emoji } from "markdown-it-emoji";
import footnote from "markdown-it-footnote";

import type { OwnMarks } from "./sanitize";
import type { DocumentMessageKey, Translate } from "./translate";

/** What the renderer rules of these extensions read from the render environment. */
export interface ExtensionEnv {
  marks: OwnMarks;
  translate: Translate;
  /** Lines of each footnote definition by label, kept while parsing. */
  footnoteLines?: Map<string, [number, number]>;
}

type BlockRule = (state: StateBlock, startLine: number, endLine: number, silent: boolean) => boolean;

/**
 * Footnotes as GitHub shows them: numbered in the order of their first
 * reference, the number in brackets after the text, the notes in a list at
 * the end with a back-link to each reference. Definitions carry their source
 * lines; the labels themselves never reach the document. The inline form
 * `^[…]`, which GitHub lacks, stays text.
 */
export function footnotes(md: MarkdownIt): void {
  md.use(footnote);
  md.inline.ruler.disable("footnote_inline");

  // The definition's lines, for the item that the notes list shows at the end.
  const rules = (md.block.ruler as unknown as { __rules__: { name: string; fn: BlockRule }[] }).__rules__;
  const definition = rules.find((rule) => rule.name === "footnote_def")?.fn;
  if (definition) {
    md.block.ruler.at(
      "footnote_def",
      (state, startLine, endLine, silent) => {
        const first = state.tokens.length;
        if (!definition(state, startLine, endLine, silent)) return false;
        const open = state.tokens[first];
        const label = open?.meta?.label;
        if (!silent && typeof label === "string") {
          const env = state.env as unknown as ExtensionEnv;
          env.footnoteLines ??= new Map();
          env.footnoteLines.set(label, [startLine, state.line]);
        }
        return true;
      },
      { alt: ["paragraph", "reference"] },
    );
  }
  md.core.ruler.after("footnote_tail", "sorvel_footnote_lines", (state: StateCore) => {
    const lines = (state.env as unknown as ExtensionEnv).footnoteLines;
    if (!lines) return;
    for (const token of state.tokens) {
      if (token.type !== "footnote_open") continue;
      const range = lines.get(String(token.meta?.label));
      if (range) token.map = [range[0], range[1]];
    }
  });

  const number = (token: Token) => Number(token.meta?.id) + 1;
  const sub = (token: Token) => Number(token.meta?.subId) || 0;
  // The first reference of a note is "fnref1", later ones "fnref1-2" and on.
  const refId = (token: Token) => `fnref${number(token)}${sub(token) > 0 ? `-${sub(token) + 1}` : ""}`;
  const rules2 = md.renderer.rules;
  rules2.footnote_ref = (tokens, idx) => {
    const token = tokens[idx]!;
    const n = number(token);
    return `<sup class="footnote-ref"><a href="#fn${n}" id="${refId(token)}" data-footnote-ref="">${n}</a></sup>`;
  };
  rules2.footnote_block_open = (_tokens, _idx, _options, env) =>
    `<section class="footnotes ${(env as unknown as ExtensionEnv).marks.classPrefix}sorvel-footnotes" data-footnotes="">\n<ol>\n`;
  rules2.footnote_block_close = () => "</ol>\n</section>\n";
  rules2.footnote_open = (tokens, idx, _options, _env, self) => {
    const token = tokens[idx]!;
    return `<li id="fn${number(token)}"${self.renderAttrs(token)}>\n`;
  };
  rules2.footnote_close = () => "</li>\n";
  rules2.footnote_anchor = (tokens, idx) => {
    const token = tokens[idx]!;
    const count = sub(token) > 0 ? `<sup>${sub(token) + 1}</sup>` : "";
    return ` <a href="#${refId(token)}" class="footnote-backref" data-footnote-backref="">↩${count}</a>`;
  };
}

const ALERT_KINDS = {
  note: "alertNote",
  tip: "alertTip",
  important: "alertImportant",
  warning: "alertWarning",
  caution: "alertCaution",
} as const satisfies Record<string, DocumentMessageKey>;
type AlertKind = keyof typeof ALERT_KINDS;

// Primer Octicons (MIT licence), 16 px: info, light-bulb, report, alert, stop.
const ALERT_ICONS: Record<AlertKind, string> = {
  note: "M0 8a8 8 0 1 1 16 0A8 8 0 0 1 0 8Zm8-6.5a6.5 6.5 0 1 0 0 13 6.5 6.5 0 0 0 0-13ZM6.5 7.75A.75.75 0 0 1 7.25 7h1a.75.75 0 0 1 .75.75v2.75h.25a.75.75 0 0 1 0 1.5h-2a.75.75 0 0 1 0-1.5h.25v-2h-.25a.75.75 0 0 1-.75-.75ZM8 6a1 1 0 1 1 0-2 1 1 0 0 1 0 2Z",
  tip: "M8 1.5c-2.363 0-4 1.69-4 3.75 0 .984.424 1.625.984 2.304l.214.253c.223.264.47.556.673.848.284.411.537.896.621 1.49a.75.75 0 0 1-1.484.211c-.04-.282-.163-.547-.37-.847a8.456 8.456 0 0 0-.542-.68c-.084-.1-.173-.205-.268-.32C3.201 7.75 2.5 6.766 2.5 5.25 2.5 2.31 4.863 0 8 0s5.5 2.31 5.5 5.25c0 1.516-.701 2.5-1.328 3.259-.095.115-.184.22-.268.319-.207.245-.383.453-.541.681-.208.3-.33.565-.37.847a.751.751 0 0 1-1.485-.212c.084-.593.337-1.078.621-1.489.203-.292.45-.584.673-.848.075-.088.147-.173.213-.253.561-.679.985-1.32.985-2.304 0-2.06-1.637-3.75-4-3.75ZM5.75 12h4.5a.75.75 0 0 1 0 1.5h-4.5a.75.75 0 0 1 0-1.5ZM6 15.25a.75.75 0 0 1 .75-.75h2.5a.75.75 0 0 1 0 1.5h-2.5a.75.75 0 0 1-.75-.75Z",
  important: "M0 1.75C0 .784.784 0 1.75 0h12.5C15.216 0 16 .784 16 1.75v9.5A1.75 1.75 0 0 1 14.25 13H8.06l-2.573 2.573A1.458 1.458 0 0 1 3 14.543V13H1.75A1.75 1.75 0 0 1 0 11.25Zm1.75-.25a.25.25 0 0 0-.25.25v9.5c0 .138.112.25.25.25h2a.75.75 0 0 1 .75.75v2.19l2.72-2.72a.749.749 0 0 1 .53-.22h6.5a.25.25 0 0 0 .25-.25v-9.5a.25.25 0 0 0-.25-.25Zm7 2.25v2.5a.75.75 0 0 1-1.5 0v-2.5a.75.75 0 0 1 1.5 0ZM9 9a1 1 0 1 1-2 0 1 1 0 0 1 2 0Z",
  warning: "M6.457 1.047c.659-1.234 2.427-1.234 3.086 0l6.082 11.378A1.75 1.75 0 0 1 14.082 15H1.918a1.75 1.75 0 0 1-1.543-2.575Zm1.763.707a.25.25 0 0 0-.44 0L1.698 13.132a.25.25 0 0 0 .22.368h12.164a.25.25 0 0 0 .22-.368Zm.53 3.996v2.5a.75.75 0 0 1-1.5 0v-2.5a.75.75 0 0 1 1.5 0ZM9 11a1 1 0 1 1-2 0 1 1 0 0 1 2 0Z",
  caution: "M4.47.22A.749.749 0 0 1 5 0h6c.199 0 .389.079.53.22l4.25 4.25c.141.14.22.331.22.53v6a.749.749 0 0 1-.22.53l-4.25 4.25A.749.749 0 0 1 11 16H5a.749.749 0 0 1-.53-.22L.22 11.53A.749.749 0 0 1 0 11V5c0-.199.079-.389.22-.53Zm.84 1.28L1.5 5.31v5.38l3.81 3.81h5.38l3.81-3.81V5.31L10.69 1.5ZM8 4a.75.75 0 0 1 .75.75v3.5a.75.75 0 0 1-1.5 0v-3.5A.75.75 0 0 1 8 4Zm0 8a1 1 0 1 1 0-2 1 1 0 0 1 0 2Z",
};

/** The marker line that makes a block quote an alert: "[!NOTE]" and its kin, alone on the first line. */
const ALERT_MARKER = /^\[!(note|tip|important|warning|caution)\][ \t]*(?:\n|$)/i;

function closingIndex(tokens: Token[], open: number): number {
  const level = tokens[open]!.level;
  for (let i = open + 1; i < tokens.length; i++) {
    const token = tokens[i]!;
    if (token.type === "blockquote_close" && token.level === level) return i;
  }
  return -1;
}

/**
 * Alerts as GitHub shows them: a block quote at the top level of the
 * document whose first line is "[!NOTE]", "[!TIP]", "[!IMPORTANT]",
 * "[!WARNING]" or "[!CAUTION]" becomes a coloured box with an icon and a
 * title from the catalogue. The marker line is not shown.
 */
export function alerts(md: MarkdownIt): void {
  md.core.ruler.after("block", "sorvel_alerts", (state: StateCore) => {
    const tokens = state.tokens;
    for (let i = 0; i < tokens.length; i++) {
      const open = tokens[i]!;
      if (open.type !== "blockquote_open" || open.level !== 0) continue;
      const inline = tokens[i + 2];
      if (tokens[i + 1]?.type !== "paragraph_open" || inline?.type !== "inline") continue;
      const found = ALERT_MARKER.exec(inline.content);
      if (!found) continue;
      const close = closingIndex(tokens, i);
      if (close < 0) continue;
      const kind = found[1]!.toLowerCase() as AlertKind;
      open.tag = "div";
      tokens[close]!.tag = "div";
      open.attrSet("class", `markdown-alert markdown-alert-${kind}`);
      const title = new state.Token("sorvel_alert_title", "", 0);
      title.meta = { kind };
      const rest = inline.content.slice(found[0].length);
      if (rest.trim() === "") {
        // The marker was the paragraph's only line.
        tokens.splice(i + 1, 3, title);
      } else {
        inline.content = rest;
        const paragraph = tokens[i + 1]!;
        if (paragraph.map) paragraph.map = [paragraph.map[0] + 1, paragraph.map[1]];
        tokens.splice(i + 1, 0, title);
      }
    }
  });
  md.renderer.rules.sorvel_alert_title = (tokens, idx, _options, env) => {
    const kind = tokens[idx]!.meta?.kind as AlertKind;
    const text = md.utils.escapeHtml((env as unknown as ExtensionEnv).translate(ALERT_KINDS[kind]));
    const icon =
      `<svg class="octicon mr-2" viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">` +
      `<path fill="currentColor" d="${ALERT_ICONS[kind]}"></path></svg>`;
    return `<p class="markdown-alert-title">${icon}${text}</p>\n`;
  };
}

/**
 * Emoji short codes with GitHub's names (":tada:", ":+1:"). Emoticons such as
 * ":)" stay as typed, as on GitHub.
 */
export function emojiShortcodes(md: MarkdownIt): void {
  md.use(emoji, { shortcuts: {} });
}
