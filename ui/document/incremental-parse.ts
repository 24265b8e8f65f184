/**
 * Parsing a big document again after a small change, reusing the parse of
 * every part the change did not touch, with tokens equal to a parse of the
 * whole text.
 *
 * The text is cut into chunks at lines where Markdown's block structure
 * starts afresh: a line that follows a blank line and begins in its first
 * column with something that cannot continue a list. Nothing that a block
 * above left open carries over such a line, except a block that a blank
 * line does not end (fenced code, a comment or `<pre>` in raw HTML, …):
 * parsed alone, such a chunk's last block runs to its very end, and the
 * chunk is then joined with the next one. Each chunk is parsed on its own
 * and its tokens remembered by its text; only link reference definitions
 * cross chunks, so the inline parse is redone when the references change.
 * Heading ids, made unique across the document, are given every time, by
 * the converter's own rules run over the headings alone; line marks only
 * where a run of tokens is rendered.
 */
import type { Env as MarkdownEnv, MarkdownIt, Token } from "markdown-it";

import { type BlockGroup, type BlockToken, blockGroups } from "./block-groups";
import { languagesOf } from "./highlight-languages";
import { shiftLineMarks } from "./line-marks";
import type { OwnMarks } from "./sanitize";

/** Below this many characters a document is parsed whole: chunks would save little. */
export const CHUNKED_MIN_CHARS = 100_000;
/** Characters a chunk holds at least, where cuts allow: fewer, bigger chunks parse faster. */
export const CHUNK_CHARS = 8_000;

/** Core rules that run over the joined tokens: heading ids are unique across the whole document. */
const DOCUMENT_RULES = ["sorvel_heading_places", "anchor", "sorvel_heading_places_done"];
/** The core rule that marks blocks with their lines: done here where a run is rendered, with the lines in the file. */
const LINE_RULE = "sorvel_source_lines";

type References = NonNullable<MarkdownEnv["references"]>;

interface Chunk {
  /** Lines the chunk holds (its text ends with a line break, except the last). */
  lines: number;
  /** Whether its last block ends before its end, so that it can be followed by another chunk. */
  closed: boolean;
  /** The link reference definitions it makes, in its order. */
  references: References | undefined;
  /** Tokens after the block rules, not yet through the inline ones; used once. */
  blocks: Token[] | null;
  /** Tokens after every rule of its own, and the references they were made with. */
  tokens: Token[] | null;
  referencesKey: string;
  /** HTML made of runs of its tokens, by the run's first token. */
  renders: Map<number, RenderedRun> | null;
  /**
   * Whether every one of its top-level blocks ends a piece whatever came
   * before, as long as that left no raw HTML open: none of them leaves raw
   * HTML open, and none is a raw HTML block (no piece starts with one).
   */
  cutsAlone: boolean;
  /** The languages its fences name, in order. */
  languages: string[];
  /** Tokens a parse took with their inline rules put off, until they run. */
  waiting: Waiting | null;
}

/** The HTML of a run of a chunk's tokens, and what else it was made with. */
interface RenderedRun {
  /** Where the run ends, in the chunk's tokens. */
  end: number;
  html: string;
  /** The line the chunk began at in the file. */
  line: number;
  /** The ids its headings got (they depend on the headings above). */
  ids: string;
  /** Everything else the HTML depends on: marks, catalogue texts, grammars. */
  context: string;
}

/** Where a chunk's tokens lie in a parse's token list, and the line the chunk begins at. */
interface ChunkSpan {
  start: number;
  end: number;
  line: number;
  chunk: Chunk;
  /** The chunk's tokens this parse took: a later parse may make new ones (other references). */
  own: Token[];
  /** Set while the inline rules have not run over `own` yet: they run when a run of them is wanted. */
  pending: Waiting | null;
}

/**
 * A chunk's tokens whose inline rules were put off, and what the rules
 * need: they run once, when a run of the tokens is first wanted, whichever
 * parse wants it. A parse with other references makes tokens of its own.
 */
interface Waiting {
  piece: string;
  /** After the block rules, and after the inline ones once `state` is "done". */
  tokens: Token[];
  env: Env;
  referencesKey: string;
  /** The keys the environment must have after the inline rules, as a parse of the whole leaves it. */
  keys: Set<string>;
  /** Its headings' inline tokens made whole on their own, by token index: what their ids are made of. */
  headingTexts: Map<number, Token> | null;
  state: "waiting" | "done" | "failed";
}

/** A text parsed in chunks: the tokens, and where each chunk's lie. */
export interface ChunkedParse {
  tokens: Token[];
  spans: ChunkSpan[];
  /**
   * Makes tokens [start, end) whole: runs the inline rules of the chunks
   * among them that were put off. Until then those chunks' inline tokens
   * have no children; every other part of the parse (the blocks, the
   * pieces, the heading ids, the languages) is final. Throws where a chunk
   * turns out to need a parse of the whole.
   */
  ready(start: number, end: number): void;
}

type Env = MarkdownEnv & Record<string, unknown>;

const NEWLINES = /\r\n?|\n/g;
const NULL = /\0/g;
const BLANK = /^[ \t]*$/;
/** A line that could go on with a list above it, or is indented into one. */
const LIST_OR_INDENT = /^(?:[ \t]|[-+*](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$))/;

/**
 * Something that may define a footnote: "[^label]:" with a label of no
 * spaces, as a definition line starts. Without a definition, "[^label]" is
 * text (a regular expression in code, say), and the inline form "^[…]" is
 * off, so the text has no footnotes.
 */
const FOOTNOTE_DEFINITION = /\[\^[^\] \r\n]+\]:/;

/** Whether a text uses footnotes, whose numbers run across the whole document. */
function mayHaveFootnotes(text: string): boolean {
  return FOOTNOTE_DEFINITION.test(text);
}

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** How a text is cut: chunks of about `chunkChars`, cut at one in `spread` of the lines where a cut may go. */
export interface ChunkSizes {
  chunkChars: number;
  spread: number;
}

const SIZES: ChunkSizes = { chunkChars: CHUNK_CHARS, spread: 16 };

/** A hash of the text around a line start, so that the same text is cut at the same lines wherever it lies. */
function hashAround(text: string, at: number): number {
  let hash = 0x811c9dc5;
  const end = Math.min(text.length, at + 48);
  for (let i = Math.max(0, at - 48); i < end; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash >>> 0;
}

/**
 * Starts (in characters) of the chunks of a text; the first is 0. Where a
 * text is cut depends on the text around each cut, not on where the last
 * cut fell, so a change moves only the cuts near it: the next parse finds
 * every other chunk as it was. A cut goes at least a quarter of
 * `chunkChars` after the last, and at the latest after four times it.
 * Lines inside fenced code at the top level are passed over (the parse
 * would find them inside a block and join the chunks anyway).
 */
export function chunkStarts(text: string, sizes: ChunkSizes = SIZES): number[] {
  const starts = [0];
  const least = sizes.chunkChars / 4;
  const most = sizes.chunkChars * 4;
  let lineStart = 0;
  let previousBlank = false;
  let fence: string | null = null;
  while (lineStart < text.length) {
    const end = text.indexOf("\n", lineStart);
    const lineEnd = end < 0 ? text.length : end;
    const line = text.slice(lineStart, lineEnd);
    const marker = FENCE.exec(line)?.[1];
    if (fence !== null) {
      if (marker && marker[0] === fence[0] && marker.length >= fence.length && line.trim() === marker) fence = null;
    } else if (marker && !(marker[0] === "`" && line.slice(line.indexOf(marker) + marker.length).includes("`"))) {
      fence = marker;
    } else if (previousBlank && line.length > 0 && !LIST_OR_INDENT.test(line)) {
      const since = lineStart - starts[starts.length - 1]!;
      if (since >= most || (since >= least && hashAround(text, lineStart) % sizes.spread === 0)) starts.push(lineStart);
    }
    previousBlank = BLANK.test(line);
    if (end < 0) break;
    lineStart = end + 1;
  }
  return starts;
}

function lineCount(text: string): number {
  let count = 0;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) count++;
  return count;
}

/**
 * Whether a chunk parsed alone ended its last block before its end: a
 * block still running there (fenced code, raw HTML that blank lines do not
 * end) would have gone on into the next chunk. A list takes in the blank
 * lines after it, and ends at the next chunk's first line all the same.
 */
function closedAlone(tokens: readonly Token[], lines: number): boolean {
  for (let i = tokens.length - 1; i >= 0; i--) {
    const token = tokens[i]!;
    if (token.level !== 0 || token.nesting === -1 || !token.map) continue;
    if (token.map[1] < lines) return true;
    return token.type === "bullet_list_open" || token.type === "ordered_list_open";
  }
  return true;
}

/** A copy of a token that the heading rules may change: its own attributes. */
function ownCopy(token: Token): Token {
  const copy = Object.assign(Object.create(Object.getPrototypeOf(token) as object) as Token, token);
  copy.attrs = token.attrs ? token.attrs.slice() : null;
  return copy;
}

/** A paragraph to follow a chunk's tokens: a piece ends before it only if the tokens leave no raw HTML open. */
const AFTER: BlockToken[] = [
  { type: "paragraph_open", nesting: 1, content: "", map: null, children: null },
  { type: "inline", nesting: 0, content: "", map: null, children: [] },
  { type: "paragraph_close", nesting: -1, content: "", map: null, children: null },
];

function cutsAlone(tokens: readonly Token[]): boolean {
  let blocks = 0;
  for (const token of tokens) {
    if (token.type === "html_block") return false;
    if (token.level === 0 && token.nesting !== -1) blocks++;
  }
  return blockGroups([...tokens, ...AFTER]).length === blocks + 1;
}

/**
 * Values kept for the next parse: those used since the last turn, and
 * those used in the turn before, which a use brings back. What two turns
 * passed without using is forgotten.
 */
export class Recent<V> {
  private current = new Map<string, V>();
  private older = new Map<string, V>();

  get(key: string): V | undefined {
    const found = this.current.get(key);
    if (found !== undefined) return found;
    const old = this.older.get(key);
    if (old !== undefined) this.current.set(key, old);
    return old;
  }

  set(key: string, value: V): void {
    this.current.set(key, value);
  }

  turn(): void {
    this.older = this.current;
    this.current = new Map();
  }

  clear(): void {
    this.current.clear();
    this.older.clear();
  }

  get size(): number {
    return new Set([...this.current.keys(), ...this.older.keys()]).size;
  }
}

/** The chunks kept of one document's parses, by their text. */
interface KeptParses {
  last: Map<string, Chunk>;
  before: Map<string, Chunk>;
}

/** Documents whose parses are kept at once: each pane may show a big one. */
const KEPT_DOCUMENTS = 2;

/**
 * Parses texts in chunks and remembers each chunk's tokens, for the next
 * parse of the same document. Parses named by their document keep, for
 * each of the last two documents, the chunks of its last parse, and those
 * of the parse before while the last took any of them (a file a tool had
 * written only in part, then whole): a document rewritten throughout lets
 * its old chunks go at once, and a document parsed again and again leaves
 * the other pane's alone. Parses named by no document keep the chunks of
 * the last two, whatever they were of.
 */
export class ParseMemo {
  private readonly blockStage: MarkdownIt;
  private readonly inlineStage: MarkdownIt;
  private readonly documentStage: MarkdownIt;
  /** By document, the one parsed last at the end; parses named by none under "". */
  private kept = new Map<string, KeptParses>();

  private readonly sizes: ChunkSizes;
  private readonly minChars: number;

  /**
   * `create` makes a converter configured like the one whose parse is
   * reproduced. Smaller sizes and `minChars` cut more finely.
   */
  constructor(create: () => MarkdownIt, options: Partial<ChunkSizes> & { minChars?: number } = {}) {
    this.sizes = { ...SIZES, ...options };
    this.minChars = options.minChars ?? CHUNKED_MIN_CHARS;
    this.blockStage = create();
    this.inlineStage = create();
    this.documentStage = create();
    const names = (this.blockStage.core.ruler as unknown as { __rules__: { name: string }[] }).__rules__.map((rule) => rule.name);
    const inline = names.indexOf("inline");
    const own = names.filter((name) => !DOCUMENT_RULES.includes(name) && name !== LINE_RULE);
    this.blockStage.core.ruler.enableOnly(own.slice(0, own.indexOf("inline")));
    this.inlineStage.core.ruler.enableOnly(own.slice(own.indexOf("inline")));
    this.documentStage.core.ruler.enableOnly(DOCUMENT_RULES);
    if (inline < 0 || names.indexOf("sorvel_source_lines") < inline) throw new Error("unexpected rule order");
  }

  /**
   * Highlighted code by language and code, for the renders of the texts
   * this memo parses: kept as long as the chunks are.
   */
  readonly highlighted = new Recent<string>();
  /** The highlighter's grammars when `highlighted` was begun. */
  highlightedWith = -1;

  /** What the last parse did: how many chunks it cut the text into (0: parsed whole), and how many it parsed anew. */
  lastParse = { chunks: 0, parsed: 0 };

  /** How many chunks are remembered. */
  get size(): number {
    const texts = new Set<string>();
    for (const { last, before } of this.kept.values()) for (const map of [last, before]) for (const text of map.keys()) texts.add(text);
    return texts.size;
  }

  /**
   * The tokens of `body` as the converter's parse gives them, with `env`
   * filled in the same way; null when this text must be parsed whole
   * (footnotes, whose numbers run across the document, or no place to cut).
   * With `deferInline`, the inline rules of chunks that hold no raw HTML
   * wait until their tokens are wanted (`ready`): a document parsed afresh
   * can then be shown at its reading place once its blocks are known.
   */
  parse(body: string, env: Env, deferInline = false, document?: string): ChunkedParse | null {
    this.lastParse = { chunks: 0, parsed: 0 };
    this.highlighted.turn();
    try {
      return this.parseInChunks(body, env, deferInline, document);
    } catch (error) {
      if (error instanceof WholeParse) return null;
      throw error;
    }
  }

  private parseInChunks(body: string, env: Env, deferInline: boolean, document: string | undefined): ChunkedParse | null {
    if (body.length < this.minChars || mayHaveFootnotes(body)) return null;
    const text = body.replace(NEWLINES, "\n").replace(NULL, "\uFFFD");
    const starts = chunkStarts(text, this.sizes);
    if (starts.length < 2) return null;
    starts.push(text.length);
    const used = new Map<string, Chunk>();
    const texts: string[] = [];
    // A chunk whose last block runs on is tried again with more text, at
    // least twice as much each time; a text where that wastes too much is
    // parsed whole.
    let wasted = 0;
    for (let k = 0; k + 1 < starts.length; ) {
      for (let end = k + 1; ; ) {
        const piece = text.slice(starts[k], starts[end]);
        const chunk = this.chunk(piece, end === starts.length - 1);
        if (chunk) {
          used.set(piece, chunk);
          texts.push(piece);
          k = end;
          break;
        }
        wasted += piece.length;
        if (wasted > text.length / 2) return null;
        const wanted = starts[k]! + 2 * piece.length;
        while (end < starts.length - 1 && starts[end]! < wanted) end++;
      }
    }
    const references: References = {};
    let anyReference = false;
    for (const piece of texts) {
      const own = used.get(piece)!.references;
      if (!own) continue;
      for (const label of Object.keys(own)) {
        anyReference = true;
        if (!(label in references)) references[label] = own[label]!;
      }
    }
    const referencesKey = anyReference ? JSON.stringify(references) : "";
    const tokens: Token[] = [];
    /** Each heading with the token after it (its text): all the heading rules read. */
    const headings: Token[] = [];
    const spans: ChunkSpan[] = [];
    let line = 0;
    let parsed = 0;
    const keys = new Set(Object.keys(env));
    keys.delete("references");
    if (anyReference) keys.add("references");
    for (const piece of texts) {
      const chunk = used.get(piece)!;
      let own = chunk.tokens;
      let pending: Waiting | null = null;
      const waiting = chunk.waiting?.referencesKey === referencesKey ? chunk.waiting : null;
      if (own && chunk.referencesKey === referencesKey) {
        // Known as it is.
      } else if (waiting && deferInline) {
        // Put off by an earlier parse, and not wanted since.
        own = waiting.tokens;
        pending = waiting;
      } else if (waiting) {
        this.runWaiting(waiting, chunk);
        own = waiting.tokens;
      } else {
        parsed++;
        const blocks = chunk.blocks ?? this.blocks(piece).tokens;
        chunk.blocks = null;
        const local: Env = { ...env };
        delete local.references;
        if (anyReference) local.references = references;
        if (deferInline && blocks.length > 0 && withoutRawHtml(blocks)) {
          // What the inline rules would change here (no raw HTML, so no cut
          // moves) waits; only the headings' texts are needed now.
          own = blocks;
          pending = { piece, tokens: blocks, env: local, referencesKey, keys, headingTexts: this.headingTexts(piece, blocks, local), state: "waiting" };
          chunk.waiting = pending;
          chunk.cutsAlone = cutsAlone(blocks);
          chunk.languages = languagesOf(blocks);
        } else {
          own = this.runInline(piece, blocks, local);
          if (!hasKeys(local, keys)) return null;
          chunk.tokens = own;
          chunk.referencesKey = referencesKey;
          chunk.renders = null;
          chunk.cutsAlone = cutsAlone(own);
          chunk.languages = languagesOf(own);
        }
      }
      const headingTexts = pending?.headingTexts;
      spans.push({ start: tokens.length, end: tokens.length + own.length, line, chunk, own, pending });
      // Headings get their ids on copies; the rest is shared with the chunk,
      // maps counting the chunk's own lines.
      for (let i = 0; i < own.length; i++) {
        const token = own[i]!;
        if (token.type !== "heading_open") {
          tokens.push(token);
          continue;
        }
        const copy = ownCopy(token);
        tokens.push(copy);
        headings.push(copy);
        if (i + 1 < own.length) headings.push(headingTexts?.get(i + 1) ?? own[i + 1]!);
      }
      line += chunk.lines;
    }
    if (anyReference) env.references = references;
    const state = new this.documentStage.core.State(text, this.documentStage, env);
    state.tokens = headings;
    this.documentStage.core.process(state);
    this.remember(document, used);
    this.lastParse = { chunks: texts.length, parsed };
    return {
      tokens,
      spans,
      ready: (start, end) => {
        for (let at = start; at < end; ) {
          const span = spanAt(spans, at);
          if (!span) break;
          if (span.pending) {
            this.runWaiting(span.pending, span.chunk);
            span.pending = null;
          }
          at = span.end;
        }
      },
    };
  }

  /**
   * Copies of the inline tokens of a chunk's headings, through the inline
   * rules on their own: what the heading ids are made of. The rules read
   * each inline token by itself, with the references.
   */
  private headingTexts(piece: string, blocks: readonly Token[], env: Env): Map<number, Token> | null {
    const list: Token[] = [];
    const places: number[] = [];
    for (let i = 0; i + 2 < blocks.length; i++) {
      if (blocks[i]!.type !== "heading_open") continue;
      const inline = ownCopy(blocks[i + 1]!);
      inline.children = [];
      list.push(ownCopy(blocks[i]!), inline, ownCopy(blocks[i + 2]!));
      places.push(i + 1);
    }
    if (places.length === 0) return null;
    this.runInline(piece, list, { ...env });
    return new Map(places.map((place, k) => [place, list[3 * k + 1]!]));
  }

  /** Runs the inline rules over tokens of `piece` after its block rules: they fill `tokens` in place. */
  private runInline(piece: string, tokens: Token[], env: Env): Token[] {
    const state = new this.inlineStage.core.State(piece, this.inlineStage, env);
    state.tokens = tokens;
    this.inlineStage.core.process(state);
    return state.tokens;
  }

  /**
   * Runs the inline rules over tokens that were put off, once; the chunk
   * keeps them then, unless it holds tokens made with the same references.
   */
  private runWaiting(waiting: Waiting, chunk: Chunk): void {
    if (chunk.waiting === waiting) chunk.waiting = null;
    if (waiting.state === "waiting") {
      waiting.state = "failed";
      const { tokens } = waiting;
      const count = tokens.length;
      const after = this.runInline(waiting.piece, tokens, waiting.env);
      if (after === tokens && tokens.length === count && hasKeys(waiting.env, waiting.keys)) waiting.state = "done";
    }
    if (waiting.state === "failed") throw new WholeParse("a part of the document could not be parsed on its own");
    if (chunk.tokens && chunk.referencesKey === waiting.referencesKey) return;
    chunk.tokens = waiting.tokens;
    chunk.referencesKey = waiting.referencesKey;
    chunk.renders = null;
  }

  /** Keeps the chunks a parse used, and lets go what no later parse is likely to use. */
  private remember(document: string | undefined, used: Map<string, Chunk>): void {
    const key = document ?? "";
    const had = this.kept.get(key);
    let keepBefore = had !== undefined;
    if (had && document !== undefined) {
      keepBefore = false;
      for (const text of used.keys()) {
        if (!had.last.has(text)) continue;
        keepBefore = true;
        break;
      }
    }
    this.kept.delete(key);
    this.kept.set(key, { last: used, before: keepBefore && had ? had.last : new Map() });
    while (this.kept.size > KEPT_DOCUMENTS) this.kept.delete(this.kept.keys().next().value!);
  }

  private known(piece: string): Chunk | undefined {
    for (const { last, before } of this.kept.values()) {
      const found = last.get(piece) ?? before.get(piece);
      if (found) return found;
    }
    return undefined;
  }

  /** The chunk with this text, remembered or parsed now; null when it does not end its blocks alone. */
  private chunk(piece: string, last: boolean): Chunk | null {
    // A chunk that was the last one may be followed by text now.
    const known = this.known(piece);
    if (known) return last || known.closed ? known : null;
    const { tokens, references, alone } = this.blocks(piece);
    if (!alone) throw new WholeParse();
    const lines = lineCount(piece);
    const closed = closedAlone(tokens, lines);
    if (!last && !closed) return null;
    return { lines, closed, references, blocks: tokens, tokens: null, referencesKey: "", renders: null, cutsAlone: false, languages: [], waiting: null };
  }

  /** `alone` is false when the block rules noted something else for the document than references. */
  private blocks(piece: string): { tokens: Token[]; references: References | undefined; alone: boolean } {
    const local: Env = {};
    // Parsed from a copy: a slice keeps the whole text it was cut from, and
    // the tokens of a chunk outlive that text by many parses.
    const own = JSON.parse(JSON.stringify(piece)) as string;
    const state = new this.blockStage.core.State(own, this.blockStage, local);
    this.blockStage.core.process(state);
    const alone = Object.keys(local).every((key) => key === "references");
    return { tokens: state.tokens, references: local.references, alone };
  }
}

/** Thrown where a chunk turns out to hold what only a parse of the whole gets right. */
class WholeParse extends Error {}

/** Whether the inline rules left the environment as a parse of the whole would: nothing of their own added. */
function hasKeys(local: Env, expected: ReadonlySet<string>): boolean {
  const keys = Object.keys(local);
  return keys.length === expected.size && keys.every((key) => expected.has(key));
}

/**
 * Whether a chunk's block tokens leave no room for raw HTML: no HTML block,
 * and no "<" in any inline text, so no inline HTML either. The inline rules
 * can then change nothing about where the chunk's pieces are cut.
 */
function withoutRawHtml(blocks: readonly Token[]): boolean {
  for (const token of blocks) {
    if (token.type === "html_block") return false;
    if (token.type === "inline" && token.content.includes("<")) return false;
  }
  return true;
}

function spanAt(spans: readonly ChunkSpan[], token: number): ChunkSpan | null {
  let low = 0;
  let high = spans.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const span = spans[middle]!;
    if (token < span.start) high = middle - 1;
    else if (token >= span.end) low = middle + 1;
    else return span;
  }
  return null;
}

function headingIds(tokens: readonly Token[], start: number, end: number): string {
  let ids = "";
  for (let i = start; i < end; i++) {
    const token = tokens[i]!;
    if (token.type === "heading_open") ids += `${token.attrGet("id") ?? ""}\u0000`;
  }
  return ids;
}

/**
 * The tokens of a run with their line marks, as the converter's own rule
 * sets them on a parse of the whole: on copies, since the chunk's tokens
 * are kept, with the lines the chunk begins at added.
 */
function withLineMarks(tokens: readonly Token[], start: number, end: number, line: number, marks: OwnMarks): Token[] {
  const run: Token[] = [];
  for (let i = start; i < end; i++) {
    const token = tokens[i]!;
    if (!token.map || token.nesting === -1 || token.type === "inline") {
      run.push(token);
      continue;
    }
    const copy = ownCopy(token);
    copy.map = [token.map[0] + line, token.map[1] + line];
    copy.attrSet(marks.line, String(copy.map[0]));
    copy.attrSet(marks.lineEnd, String(copy.map[1]));
    run.push(copy);
  }
  return run;
}

/**
 * The HTML of tokens [start, end) of a chunked parse: made by `render`
 * from the tokens with their line marks, or kept from an earlier render of
 * the same tokens of the same chunk. Those differ only in the line marks
 * when the chunk has moved, which are moved too, and in the ids of their
 * headings, which are compared. `context` names everything else the HTML
 * depends on; `lineOffset` is where the text parsed begins in the file.
 */
export function renderRun(
  parsed: ChunkedParse,
  start: number,
  end: number,
  lineOffset: number,
  marks: OwnMarks,
  context: string,
  render: (tokens: Token[]) => string,
): string {
  const span = spanAt(parsed.spans, start);
  if (!span || end > span.end || end <= start) return render(marksAcross(parsed, start, end, lineOffset, marks));
  const chunk = span.chunk;
  const local = start - span.start;
  const ids = headingIds(parsed.tokens, start, end);
  const line = lineOffset + span.line;
  // A later parse made the chunk's tokens again: what it keeps is theirs.
  if (span.own !== chunk.tokens) return render(withLineMarks(parsed.tokens, start, end, line, marks));
  const known = chunk.renders?.get(local);
  if (known && known.end === end - span.start && known.ids === ids && known.context === context) {
    return shiftLineMarks(known.html, marks, line - known.line);
  }
  const html = render(withLineMarks(parsed.tokens, start, end, line, marks));
  (chunk.renders ??= new Map()).set(local, { end: end - span.start, html, line, ids, context });
  return html;
}

/** A run over several chunks (raw HTML left open across them) with its line marks, chunk by chunk. */
function marksAcross(parsed: ChunkedParse, start: number, end: number, lineOffset: number, marks: OwnMarks): Token[] {
  const run: Token[] = [];
  for (let at = start; at < end; ) {
    const span = spanAt(parsed.spans, at)!;
    const until = Math.min(end, span.end);
    run.push(...withLineMarks(parsed.tokens, at, until, lineOffset + span.line, marks));
    at = until;
  }
  return run;
}

/**
 * The pieces of a chunked parse, as `blockGroups` cuts the tokens, with
 * their first lines counted in the text parsed. Where every chunk's blocks
 * each end a piece on their own, every top-level block ends one, and the
 * raw HTML is not read again.
 */
export function chunkedGroups(parsed: ChunkedParse): BlockGroup[] {
  const { tokens, spans } = parsed;
  const raw = !spans.every((span) => span.chunk.cutsAlone);
  const groups: BlockGroup[] = raw ? blockGroups(tokens) : [];
  if (raw) {
    let s = 0;
    for (const group of groups) {
      group.line = null;
      for (let i = group.start; i < group.end; i++) {
        while (i >= spans[s]!.end) s++;
        const map = tokens[i]!.map;
        if (map) {
          group.line = map[0] + spans[s]!.line;
          break;
        }
      }
    }
    return groups;
  }
  let s = 0;
  let depth = 0;
  let start = 0;
  let line: number | null = null;
  for (let i = 0; i < tokens.length; i++) {
    while (i >= spans[s]!.end) s++;
    const token = tokens[i]!;
    if (line === null && token.map) line = token.map[0] + spans[s]!.line;
    depth += token.nesting;
    if (depth > 0) continue;
    depth = 0;
    if (i + 1 === tokens.length) continue;
    groups.push({ start, end: i + 1, line });
    start = i + 1;
    line = null;
  }
  if (start < tokens.length) groups.push({ start, end: tokens.length, line });
  return groups;
}

/** The languages the fences of a chunked parse name, each once, in order. */
export function chunkedLanguages(parsed: ChunkedParse): string[] {
  const names = new Set<string>();
  for (const span of parsed.spans) for (const name of span.chunk.languages) names.add(name);
  return [...names];
}
