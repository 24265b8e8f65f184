import { type ParsedDocument, pieceCount, unsafeHtml } from "./converter";
import type { OwnMarks } from "./sanitize";
import { newOwnMarks, sanitizeDocumentFragment, sanitizeDocumentHtml } from "./sanitize";
import type { Translate } from "./translate";

export { type ParsedDocument, type UnsafePiece, grammarsToLoad, parseDocument, pieceCount } from "./converter";

/** A parsed document as sanitised nodes, in one pass. */
export function fragmentOf(parsed: ParsedDocument, marks: OwnMarks): DocumentFragment {
  const html = parsed
    .renderPieces(0, pieceCount(parsed))
    .map((piece) => piece.html)
    .join("");
  return sanitizeDocumentFragment(html, marks);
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
