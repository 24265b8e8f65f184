import { isMarkdownPath, resolveInScope } from "./paths";

/** More would slow a long document's render pass for links nobody follows. */
export const MAX_FILE_LINKS = 500;

/**
 * A relative Markdown file name in prose: an optional "./" or "../", then
 * segments of ASCII letters, digits, "_", "." and "-" joined by "/", ending in
 * .md or .markdown that is not followed by a word character.
 */
// Segment lengths and depth are bounded: an unbounded pattern backtracks in
// quadratic time over a long run of word characters (minified or base64 text)
// and would freeze the render pass.
const FILE_NAME = /(?:\.\.?\/)?[\w.-]{1,255}(?:\/[\w.-]{1,255}){0,32}\.(?:md|markdown)\b/gi;

/** Whether `text` may hold a name the link pass would link: cheap, and never false when it would. */
export function mayHoldFileName(text: string): boolean {
  return /\.(?:md|markdown)\b/i.test(text);
}

/**
 * Text in these is not prose: links and code blocks already mean what they
 * say, and a file name inside an existing file link is already linked. An
 * HTML span inside SVG text would not be drawn, so drawings are left alone too.
 */
const SKIPPED = "a, pre, script, style, .sorvel-filelink, svg";

function collectTextNodes(root: Element | DocumentFragment): Text[] {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    const parent = node.parentElement;
    // Text right under a run of blocks not yet in the document is text of the document's own.
    if (parent === null ? node.parentNode === root : parent.closest(SKIPPED) === null) nodes.push(node as Text);
  }
  return nodes;
}

function fileLink(text: Text, path: string): HTMLSpanElement {
  const span = text.ownerDocument.createElement("span");
  span.className = "sorvel-filelink";
  span.dataset.path = path;
  span.title = path;
  span.setAttribute("role", "link");
  text.replaceWith(span);
  span.append(text);
  return span;
}

/**
 * Turns Markdown file names written in the text of a rendered document into
 * file links (`span.sorvel-filelink` with `data-path`), when they resolve to a
 * Markdown path inside the roots. Names in inline code count; names that end
 * an absolute path or a URL do not. At most MAX_FILE_LINKS per document.
 */
export function linkFileNames(
  documentElement: Element | DocumentFragment,
  filePath: string,
  roots: readonly string[],
  budget: { left: number } = { left: MAX_FILE_LINKS },
): void {
  // A document inserted in pieces shares one budget over its pieces, in document order.
  if (budget.left <= 0) return;
  let count = MAX_FILE_LINKS - budget.left;
  for (const node of collectTextNodes(documentElement)) {
    let rest = node;
    FILE_NAME.lastIndex = 0;
    while (count < MAX_FILE_LINKS) {
      const match = FILE_NAME.exec(rest.data);
      if (match === null) break;
      const name = match[0];
      const start = match.index;
      // The tail of "/abs/x.md" or "https://host/x.md" is part of something else.
      if (start > 0 && rest.data[start - 1] === "/") continue;
      const target = resolveInScope(filePath, name, roots);
      if (target === null || !isMarkdownPath(target)) continue;

      const nameNode = start > 0 ? rest.splitText(start) : rest;
      const after = name.length < nameNode.data.length ? nameNode.splitText(name.length) : null;
      fileLink(nameNode, target);
      count++;
      if (after === null) break;
      rest = after;
      FILE_NAME.lastIndex = 0;
    }
    budget.left = MAX_FILE_LINKS - count;
    if (count >= MAX_FILE_LINKS) return;
  }
}
