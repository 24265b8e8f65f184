/** A file's YAML-style front matter, cut off before the Markdown is converted. */
export interface FrontMatterSplit {
  /** Text between the fence lines, or null when the file has none. */
  fm: string | null;
  /** The text to convert as Markdown. */
  body: string;
  /** How many source lines precede `body`, so its line marks can refer to the whole file. */
  bodyLine: number;
}

// Opening "---" on the very first line; closing "---" or "..." on its own line,
// ending in a line break or at the end of the file. At least one line must lie
// between the fences, though it may be empty.
const FRONT_MATTER = /^---[ \t]*\r?\n([\s\S]*?)\r?\n(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/;

export function splitFrontMatter(text: string): FrontMatterSplit {
  const match = FRONT_MATTER.exec(text);
  if (!match) return { fm: null, body: text, bodyLine: 0 };
  const whole = match[0];
  return {
    fm: match[1] ?? "",
    body: text.slice(whole.length),
    bodyLine: countLineBreaks(whole),
  };
}

function countLineBreaks(text: string): number {
  let count = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) count++;
  return count;
}
