import type { MarkdownIt, StateBlock, StateInline } from "markdown-it";

import type { OwnMarks } from "./sanitize";

/**
 * Math as GitHub writes it: `$…$` and `` $`…`$ `` inline, `$$…$$` as
 * display math (on lines of its own it is a block), and fenced code in the
 * language "math". The converter only marks it: each piece becomes an
 * element of class "sorvel-math" holding its TeX as text, and the math pass
 * typesets those elements once the typesetter is loaded, so documents
 * without math never load it.
 */

interface MathEnv {
  marks: OwnMarks;
}

const DOLLAR = 0x24;
const BACKSLASH = 0x5c;
const BACKTICK = 0x60;

const isSpace = (code: number) => code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0d;
const isDigit = (code: number) => code >= 0x30 && code <= 0x39;

/** Whether the character at `pos` is escaped by an odd run of backslashes before it. */
function escaped(src: string, pos: number, start: number): boolean {
  let count = 0;
  for (let i = pos - 1; i >= start && src.charCodeAt(i) === BACKSLASH; i--) count++;
  return count % 2 === 1;
}

/**
 * The closing "$" of inline math opened at `open`: not escaped, right after
 * a character that is not white space, and not followed by a digit. So
 * "$5 and $10" stays text: its second "$" follows a space.
 */
function closingDollar(src: string, open: number, max: number): number {
  for (let pos = src.indexOf("$", open + 1); pos !== -1 && pos < max; pos = src.indexOf("$", pos + 1)) {
    if (escaped(src, pos, open + 1)) continue;
    if (isSpace(src.charCodeAt(pos - 1))) continue;
    if (pos + 1 < max && isDigit(src.charCodeAt(pos + 1))) continue;
    return pos;
  }
  return -1;
}

function pushMath(state: StateInline, content: string, display: boolean) {
  const token = state.push("sorvel_math_inline", "", 0);
  token.content = content;
  token.meta = { display };
}

/**
 * Where a search for a closing "$" found none: no later opening "$" of the
 * same text can find one either, so a line full of prices is scanned once.
 */
const noCloserAfter = new WeakMap<StateInline, number>();

function inlineMath(state: StateInline, silent: boolean): boolean {
  const src = state.src;
  const start = state.pos;
  const max = state.posMax;
  if (src.charCodeAt(start) !== DOLLAR) return false;
  const next = src.charCodeAt(start + 1);

  if (next === DOLLAR) {
    // $$…$$ inside a paragraph: display math.
    const close = src.indexOf("$$", start + 2);
    if (close === -1 || close >= max || src.slice(start + 2, close).trim() === "") return false;
    if (!silent) pushMath(state, src.slice(start + 2, close), true);
    state.pos = close + 2;
    return true;
  }
  if (next === BACKTICK) {
    // $`…`$: the TeX is written like code, so it may hold anything.
    const close = src.indexOf("`$", start + 2);
    if (close === -1 || close >= max || close === start + 2) return false;
    if (!silent) pushMath(state, src.slice(start + 2, close), false);
    state.pos = close + 2;
    return true;
  }
  if (start + 1 >= max || isSpace(next)) return false;
  const hopeless = noCloserAfter.get(state);
  if (hopeless !== undefined && start > hopeless) return false;
  const close = closingDollar(src, start, max);
  if (close === -1) {
    // Escapes right after this "$" could hide a closer from this search
    // only, so the mark goes one character further.
    noCloserAfter.set(state, start + 1);
    return false;
  }
  if (!silent) pushMath(state, src.slice(start + 1, close), false);
  state.pos = close + 1;
  return true;
}

/** `$$` on a line of its own up to a line that ends in `$$`; or `$$…$$` alone on one line. */
function blockMath(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  const lineText = (line: number) => state.src.slice(state.bMarks[line]! + state.tShift[line]!, state.eMarks[line]);
  if (state.sCount[startLine]! - state.blkIndent >= 4) return false;
  const first = lineText(startLine).trimEnd();
  if (!first.startsWith("$$")) return false;

  let content: string;
  let last = startLine;
  if (first.length > 4 && first.endsWith("$$")) {
    content = first.slice(2, -2);
    if (content.trim() === "" || content.includes("$$")) return false;
  } else {
    if (first.slice(2).includes("$$")) return false;
    const lines = [first.slice(2)];
    let closed = false;
    // TeX math cannot hold a blank line, so a block ends at one at the latest.
    for (let line = startLine + 1; line < endLine; line++) {
      if (state.isEmpty(line) || state.sCount[line]! < state.blkIndent) break;
      const text = lineText(line).trimEnd();
      if (text.endsWith("$$")) {
        lines.push(text.slice(0, -2));
        last = line;
        closed = true;
        break;
      }
      lines.push(text);
    }
    if (!closed) return false;
    content = lines.join("\n").trim();
    if (content === "") return false;
  }
  if (silent) return true;
  const token = state.push("sorvel_math_block", "div", 0);
  token.block = true;
  token.content = content;
  token.map = [startLine, last + 1];
  state.line = last + 1;
  return true;
}

export function mathSyntax(md: MarkdownIt): void {
  const escape = md.utils.escapeHtml;
  md.inline.ruler.after("escape", "sorvel_math_inline", inlineMath);
  md.block.ruler.before("fence", "sorvel_math_block", blockMath, { alt: ["paragraph", "reference", "blockquote", "list"] });

  const classes = (env: unknown, display: boolean) => {
    const prefix = (env as MathEnv).marks.classPrefix;
    return `${prefix}sorvel-math ${prefix}sorvel-math-${display ? "display" : "inline"}`;
  };
  md.renderer.rules.sorvel_math_inline = (tokens, idx, _options, env) => {
    const token = tokens[idx]!;
    return `<span class="${classes(env, token.meta?.display === true)}">${escape(token.content)}</span>`;
  };
  md.renderer.rules.sorvel_math_block = (tokens, idx, _options, env, self) => {
    const token = tokens[idx]!;
    return `<div class="${classes(env, true)}"${self.renderAttrs(token)}>${escape(token.content)}</div>\n`;
  };
  const fence = md.renderer.rules.fence!;
  md.renderer.rules.fence = (tokens, idx, options, env, self) => {
    const token = tokens[idx]!;
    if (token.info.trim().split(/\s+/)[0] !== "math") return fence(tokens, idx, options, env, self);
    return `<div class="${classes(env, true)}"${self.renderAttrs(token)}>${escape(token.content.replace(/\n$/, ""))}</div>\n`;
  };
}
