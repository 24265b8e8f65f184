/**
 * The converter's and the sanitiser's first use costs far more than any
 * later one: the parser is built, its patterns are compiled, and the
 * engine runs the code slowly until it has seen it a few times. A short
 * document of the common constructs goes through both once while the page
 * is otherwise idle, so a file opened later does not pay for it.
 */
import { parseDocument, pieceCount } from "./converter";
import { sanitizePieces } from "./piece-reuse";
import { newOwnMarks } from "./sanitize";
import type { Translate } from "./translate";

const SAMPLE = `---
title: Warm-up
---

# A heading

Some *emphasis*, **strong text**, \`inline code\`, ~~struck~~ and a [link](https://example.com/) to <https://example.org> or www.example.net.

> A quote with a footnote.[^1]

| A | B |
|---|:-:|
| 1 | 2 |

- item
- [ ] task
- [x] done
  1. nested

\`\`\`
plain code
\`\`\`

<details><summary>More</summary>

Raw HTML around Markdown.

</details>

[^1]: The note.
`;

let warmed = false;

/** Parses, renders and sanitises the sample once; later calls do nothing. */
export function warmUpRendering(translate: Translate): void {
  if (warmed) return;
  warmed = true;
  try {
    const marks = newOwnMarks();
    const parsed = parseDocument(SAMPLE, translate, marks);
    const pieces = parsed.renderPieces(0, pieceCount(parsed)).map((piece) => piece.html);
    sanitizePieces(pieces, marks);
  } catch (error) {
    // Only time is at stake: the real render reports its own failures.
    console.warn("[sorvel] warm-up failed:", error);
  }
}
