import hljs from "highlight.js/lib/common";
import MarkdownIt, { type Env, type StateCore } from "markdown-it";
import anchor from "markdown-it-anchor";
import taskLists from "markdown-it-task-lists";

import { splitFrontMatter } from "./front-matter";
import { alerts, emojiShortcodes, footnotes } from "./gfm-extensions";
import { mathSyntax } from "./math-syntax";
import { alignAttributes, linkTail, strikethrough, tagFilter } from "./gfm-syntax";
import { type OwnMarks, newOwnMarks, sanitizeDocumentFragment, sanitizeDocumentHtml } from "./sanitize";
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

export interface Renderer {
  id: string;
  name: string;
  /**
   * Markdown text in, sanitised HTML out. `translate` supplies the catalogue
   * texts in the language active now. Never throws.
   */
  render(markdown: string, translate: Translate): string;
  /** The same document as nodes, for inserting without another parse. */
  renderFragment(markdown: string, translate: Translate): DocumentFragment;
}

/**
 * Empty when the fence names no language highlight.js knows, or when it
 * throws: markdown-it then escapes the code itself.
 */
function highlight(code: string, language: string): string {
  if (!language || !hljs.getLanguage(language)) return "";
  try {
    return hljs.highlight(code, { language, ignoreIllegals: true }).value;
  } catch {
    return "";
  }
}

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
  md.core.ruler.push("sorvel_source_lines", markSourceLines);
  return md;
}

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

function unsafeHtml(markdown: string, translate: Translate, marks: OwnMarks): string {
  const { fm, body, bodyLine } = splitFrontMatter(markdown);
  const head = fm === null ? "" : frontMatterBlock(fm, bodyLine, translate, marks);
  const env: RenderEnv = { sourceLineOffset: bodyLine, marks, translate };
  return head + converter.render(body, env);
}

function render(markdown: string, translate: Translate): string {
  const marks = newOwnMarks();
  return sanitizeDocumentHtml(unsafeHtml(markdown, translate, marks), marks);
}

function renderFragment(markdown: string, translate: Translate): DocumentFragment {
  const marks = newOwnMarks();
  return sanitizeDocumentFragment(unsafeHtml(markdown, translate, marks), marks);
}

/** The one renderer: GitHub-flavoured Markdown. Its id is what the session records. */
export const gfmRenderer: Renderer = { id: "gfm", name: "GFM風", render, renderFragment };
