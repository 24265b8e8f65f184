/**
 * Markdown to HTML, before sanitising. Needs no DOM, so it runs in the parse
 * worker as well as on the page.
 */
import MarkdownIt, { type Env, type StateCore, type Token } from "markdown-it";
import anchor from "markdown-it-anchor";
import taskLists from "markdown-it-task-lists";

import { type BlockGroup, blockGroups } from "./block-groups";
import { ParseMemo, chunkedGroups, chunkedLanguages, renderRun } from "./incremental-parse";
import { splitFrontMatter } from "./front-matter";
import { grammarsVersion, hljs, languagesOf } from "./highlight-languages";
import { alerts, emojiShortcodes, footnotes } from "./gfm-extensions";
import { mathSyntax } from "./math-syntax";
import { alignAttributes, linkTail, strikethrough, tagFilter } from "./gfm-syntax";
import type { OwnMarks } from "./sanitize";
import type { Translate } from "./translate";

/** What the converter reads from the render environment. */
interface RenderEnv extends Env {
  /** Added to every line mark so that marks count the lines of the whole file. */
  sourceLineOffset?: number;
  /** Names under which the pipeline's own marks pass the sanitiser. */
  marks: OwnMarks;
  /** Catalogue texts that the converter itself writes (alert titles). */
  translate: Translate;
}

/**
 * Empty when the fence names no language highlight.js knows, or when it
 * throws: markdown-it then escapes the code itself.
 */
function highlight(code: string, language: string): string {
  if (!language || !hljs.getLanguage(language)) return "";
  // Highlighting the same code in the same grammar gives the same HTML: a
  // document parsed again after a small change finds most of its code here.
  const memo = highlightMemo;
  const key = `${language}\u0000${code}`;
  const known = memo?.highlighted.get(key);
  if (known !== undefined) return known;
  let html = "";
  try {
    html = hljs.highlight(code, { language, ignoreIllegals: true }).value;
  } catch {
    // Shown as plain code.
  }
  memo?.highlighted.set(key, html);
  return html;
}

/** The memo of the render in progress, if it has one: it keeps highlighted code. */
let highlightMemo: ParseMemo | null = null;

/**
 * Marks every block with the source lines it came from: the scroll model,
 * the diagram pass and copy-as-Markdown map rendered elements back to the
 * file through these. Runs last, after the anchor and task-list rules.
 */
function markSourceLines(state: StateCore): void {
  const env = state.env as RenderEnv;
  const offset = env.sourceLineOffset ?? 0;
  const { line, lineEnd } = env.marks;
  for (const token of state.tokens) {
    if (!token.map || token.nesting === -1 || token.type === "inline") continue;
    token.attrSet(line, String(token.map[0] + offset));
    token.attrSet(lineEnd, String(token.map[1] + offset));
  }
}

/**
 * The heading-anchor rule looks each heading up again in the token list
 * with `indexOf`, from its start, after giving it an id: in a long document
 * with thousands of headings that is most of the parse. The list is told
 * where its headings are beforehand (nothing moves them meanwhile: no
 * permalinks are inserted), and forgets it once the rule has run.
 */
function tellHeadingPlaces(state: StateCore): void {
  const tokens = state.tokens;
  const places = new Map<unknown, number>();
  tokens.forEach((token, index) => {
    if (token.type === "heading_open") places.set(token, index);
  });
  Object.defineProperty(tokens, "indexOf", {
    configurable: true,
    writable: true,
    value(item: unknown, from?: number): number {
      const at = places.get(item);
      return at !== undefined && tokens[at] === item && (from === undefined || at >= from)
        ? at
        : Array.prototype.indexOf.call(tokens, item, from);
    },
  });
}

function forgetHeadingPlaces(state: StateCore): void {
  delete (state.tokens as { indexOf?: unknown }).indexOf;
}

function createConverter() {
  const md = new MarkdownIt("default", {
    html: true,
    breaks: false,
    typographer: false,
    linkify: true,
    langPrefix: "language-",
    highlight,
  });
  // Only text that names its scheme (or starts with "//") becomes a link: a
  // bare domain or e-mail address in prose is more often meant as plain text.
  md.linkify.set({ fuzzyLink: false, fuzzyEmail: false });
  md.use(tagFilter);
  md.use(strikethrough);
  md.use(linkTail);
  md.use(alignAttributes);
  md.use(footnotes);
  md.use(alerts);
  md.use(emojiShortcodes);
  md.use(mathSyntax);
  md.use(taskLists, { enabled: false });
  md.use(anchor);
  md.core.ruler.before("anchor", "sorvel_heading_places", tellHeadingPlaces);
  md.core.ruler.after("anchor", "sorvel_heading_places_done", forgetHeadingPlaces);
  md.core.ruler.push("sorvel_source_lines", markSourceLines);
  return md;
}

/** The catalogue texts the converter writes itself; a worker gets them with the text. */
export const CONVERTER_TEXT_KEYS = [
  "frontmatterLabel",
  "alertNote",
  "alertTip",
  "alertImportant",
  "alertWarning",
  "alertCaution",
] as const;

// Built once: configuring markdown-it and its plug-ins costs more than most renders.
const converter = createConverter();

function frontMatterBlock(fm: string, bodyLine: number, translate: Translate, marks: OwnMarks): string {
  const escape = converter.utils.escapeHtml;
  return (
    `<details class="${marks.classPrefix}sorvel-frontmatter" ${marks.line}="0" ${marks.lineEnd}="${bodyLine}">` +
    `<summary>${escape(translate("frontmatterLabel"))}</summary>` +
    `<pre>${escape(fm)}</pre></details>\n`
  );
}

/**
 * One piece of a document's HTML, not yet sanitised: whole top-level blocks
 * that leave no raw HTML open, so pieces can be sanitised and inserted one
 * by one with the same result as the whole at once.
 */
export interface UnsafePiece {
  html: string;
  /** The first source line of the piece in the whole file, or null when unknown. */
  line: number | null;
}

/** A parsed document, ready to be turned into HTML piece by piece. */
export interface ParsedDocument {
  /** The front-matter block, or "" when there is none; it goes before the first piece. */
  head: string;
  /** Where the pieces lie in the token stream. */
  groups: BlockGroup[];
  /** The first source line of each piece in the whole file, or null when unknown. */
  pieceLines: (number | null)[];
  /** Languages of the fenced code blocks, as the highlighter will be asked for them. */
  fenceLanguages: string[];
  /** Turns pieces [from, to) into HTML. */
  renderPieces(from: number, to: number): UnsafePiece[];
}

/**
 * The fence languages that highlighting grammars must be loaded for before
 * a render: those of the common set that are not registered yet.
 */
export { languagesToLoad as grammarsToLoad } from "./highlight-languages";

/**
 * A memo for parsing big documents again after small changes: the parts
 * that did not change are not parsed again. Give one to `parseDocument`
 * where the same documents are parsed over and over.
 */
export function createParseMemo(options?: ConstructorParameters<typeof ParseMemo>[1]): ParseMemo {
  return new ParseMemo(createConverter, options);
}

/**
 * Parses a document (the costly part) without producing any HTML yet.
 * With a `memo`, a big document reuses what an earlier parse made of the
 * parts that did not change; the tokens are the same either way. With
 * `deferInline` too, the inline rules of its parts run only when their
 * pieces are rendered: the pieces at the reading place are ready once the
 * blocks of the whole are known. `document` names what the text is of (its
 * file), for the memo to keep each document's parses apart.
 */
export function parseDocument(
  markdown: string,
  translate: Translate,
  marks: OwnMarks,
  memo?: ParseMemo,
  deferInline = false,
  document?: string,
): ParsedDocument {
  const { fm, body, bodyLine } = splitFrontMatter(markdown);
  const head = fm === null ? "" : frontMatterBlock(fm, bodyLine, translate, marks);
  const env: RenderEnv = { sourceLineOffset: bodyLine, marks, translate };
  const chunked = memo?.parse(body, env, deferInline, document) ?? null;
  const tokens = chunked?.tokens ?? converter.parse(body, env);
  const texts = CONVERTER_TEXT_KEYS.map((key) => translate(key)).join("\u0001");
  // What a kept render depends on besides its tokens; grammars may come between renders.
  let context = "";
  let contextVersion = -1;
  const groups = chunked ? chunkedGroups(chunked) : blockGroups(tokens);
  const pieceLines = groups.map((group, i) => (i === 0 && head ? 0 : group.line === null ? null : group.line + bodyLine));
  if (groups.length === 0 && head) pieceLines.push(0);
  return {
    head,
    groups,
    pieceLines,
    fenceLanguages: chunked ? chunkedLanguages(chunked) : languagesOf(tokens),
    renderPieces(from, to) {
      const pieces: UnsafePiece[] = [];
      highlightMemo = memo ?? null;
      // Grammars registered since the code was kept may highlight it otherwise.
      if (memo && memo.highlightedWith !== grammarsVersion()) {
        memo.highlighted.clear();
        memo.highlightedWith = grammarsVersion();
      }
      if (contextVersion !== grammarsVersion()) {
        contextVersion = grammarsVersion();
        context = `${marks.line} ${marks.lineEnd} ${marks.classPrefix} ${contextVersion}\u0001${texts}`;
      }
      const render = (run: Token[]) => converter.renderer.render(run, converter.options, env);
      try {
        for (let i = from; i < Math.min(to, groups.length); i++) {
          const group = groups[i]!;
          chunked?.ready(group.start, group.end);
          const html = chunked
            ? renderRun(chunked, group.start, group.end, bodyLine, marks, context, render)
            : render(tokens.slice(group.start, group.end));
          pieces.push({ html: i === 0 ? head + html : html, line: pieceLines[i] ?? null });
        }
      } finally {
        highlightMemo = null;
      }
      // A document with nothing but front matter is one piece: the block itself.
      if (groups.length === 0 && from === 0 && to >= 1) pieces.push({ html: head, line: 0 });
      return pieces;
    },
  };
}

/** How many pieces `renderPieces` can give: an empty body still has its front matter. */
export function pieceCount(parsed: ParsedDocument): number {
  return Math.max(parsed.groups.length, parsed.head ? 1 : 0);
}

export function unsafeHtml(markdown: string, translate: Translate, marks: OwnMarks): string {
  const parsed = parseDocument(markdown, translate, marks);
  return parsed
    .renderPieces(0, pieceCount(parsed))
    .map((piece) => piece.html)
    .join("");
}

