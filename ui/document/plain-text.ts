/**
 * The plain-text view of files too large to parse: the text as it is, in one
 * `pre`, split into blocks of whole lines.
 *
 * One text node of several megabytes is slow everywhere: the engine lays out
 * all of it before the first paint, find copies the rest of the node for every
 * hit it wraps, and nothing in it can carry a reading place. Blocks of whole
 * lines fix all three: each carries the source lines it holds, so the scroll
 * model anchors the reading place to text as it does in rendered documents;
 * blocks out of sight are skipped by layout (see markdown-pane.css); and a hit
 * splits only its own block's text.
 *
 * A block ends just after a line break, which stays in the block's text, so
 * the blocks' texts joined are the file's text exactly: a copied selection
 * gets no extra line breaks at block edges, and a find match, which never
 * spans a line break, never spans two blocks.
 */

/** Class of the one `pre` that holds the plain text (copy-as-Markdown looks for it). */
export const PLAIN_CLASS = "sorvel-plain";
/** Class of each block of lines inside it: the element that carries the line marks. */
export const PLAIN_BLOCK_CLASS = "sorvel-plain-block";
/** Class of the element inside each block that holds its text and is skipped by layout while out of sight. */
export const PLAIN_LINES_CLASS = "sorvel-plain-lines";
/** The custom property through which a block tells the style sheet its guessed rows. */
export const PLAIN_ROWS_PROPERTY = "--sorvel-plain-rows";

/**
 * Most UTF-16 code units in a block, unless a single line is longer. A block
 * that scrolls into sight is laid out whole, within the frame that shows it,
 * and a find hit copies the rest of its block; measured on a 5 MB log, blocks
 * from 2 to 16 KB scroll alike, while smaller ones make opening slower (a few
 * thousand elements) and larger ones make the slowest frames longer.
 */
export const PLAIN_BLOCK_CHARS = 8 * 1024;
/** Most lines in a block, so that files of short lines get blocks of a similar height. */
export const PLAIN_BLOCK_LINES = 200;

/**
 * Characters per row assumed when guessing the height of a block that has
 * not been laid out yet: about what the document column holds at 12 px.
 */
export const PLAIN_ROW_CHARS = 120;

/** One block of whole lines. */
export interface PlainBlock {
  /** The block's text: whole lines, each with its line break when it has one. */
  readonly text: string;
  /** 0-based index of its first line in the file. */
  readonly line: number;
  /** Index of the line just after it (exclusive). */
  readonly endLine: number;
  /**
   * Rows it takes when long lines wrap at `PLAIN_ROW_CHARS`: the guess at its
   * height, in lines, until it is first laid out.
   */
  readonly rows: number;
}

export interface PlainBlockLimits {
  /** Most code units in a block of more than one line. */
  readonly chars: number;
  /** Most lines in a block. */
  readonly lines: number;
}

const defaultLimits: PlainBlockLimits = { chars: PLAIN_BLOCK_CHARS, lines: PLAIN_BLOCK_LINES };

/**
 * Splits `text` into blocks of whole lines. Lines are separated by "\n" ("\r\n"
 * is one break: its "\r" stays at the end of its line). A block takes whole
 * lines while it stays within both limits; a single line longer than the
 * character limit makes a block of its own and is never split, since a block
 * edge inside a line would show as a line break. The last block holds whatever
 * is left, with or without a final line break. An empty text has no blocks.
 */
export function splitPlainText(text: string, limits: PlainBlockLimits = defaultLimits): PlainBlock[] {
  const maxChars = Math.max(1, limits.chars);
  const maxLines = Math.max(1, limits.lines);
  const blocks: PlainBlock[] = [];
  let start = 0;
  let line = 0;
  while (start < text.length) {
    let end = start;
    let lines = 0;
    let rows = 0;
    // Take whole lines while the block stays within both limits; a line that
    // would overflow a block that holds something starts the next one.
    while (end < text.length && lines < maxLines) {
      const br = text.indexOf("\n", end);
      const next = br < 0 ? text.length : br + 1;
      if (lines > 0 && next - start > maxChars) break;
      rows += Math.max(1, Math.ceil((br < 0 ? next - end : br - end) / PLAIN_ROW_CHARS));
      end = next;
      lines++;
    }
    blocks.push({ text: text.slice(start, end), line, endLine: line + lines, rows });
    line += lines;
    start = end;
  }
  return blocks;
}

/**
 * The plain-text document for `text`: one `pre` with class "sorvel-plain"
 * holding one block element per block of lines, each marked with the lines it
 * holds (`data-source-line`, `data-source-line-end`) like a rendered block.
 *
 * The text sits one level further in, in an element that the style sheet
 * lets layout skip while it is out of sight, sized meanwhile by its guessed
 * rows. The marks are kept off that element on purpose: reading the box of a
 * skipped element makes the engine lay out its content there and then, and
 * the reading place reads the box of every marked block; the wrapper's box
 * costs nothing to read.
 */
export function buildPlainText(doc: Document, text: string, limits?: PlainBlockLimits): HTMLPreElement {
  const pre = doc.createElement("pre");
  pre.className = PLAIN_CLASS;
  for (const block of splitPlainText(text, limits)) {
    const element = doc.createElement("span");
    element.className = PLAIN_BLOCK_CLASS;
    element.setAttribute("data-source-line", String(block.line));
    element.setAttribute("data-source-line-end", String(block.endLine));
    const lines = doc.createElement("span");
    lines.className = PLAIN_LINES_CLASS;
    lines.style.setProperty(PLAIN_ROWS_PROPERTY, String(block.rows));
    lines.textContent = block.text;
    element.append(lines);
    pre.append(element);
  }
  return pre;
}
