import { useEffect, useLayoutEffect, useRef, useState } from "react";

import {
  type DiagramMessageKey,
  addCopyButtons,
  addZoomButtons,
  diagramMarkup,
  hasDiagramBlocks,
  renderDiagrams,
} from "./diagrams";
import { FindSession, type FindMessageKey } from "./find";
import { FindBar, useFindShortcuts } from "./find-bar";
import { rewriteImages } from "./images";
import { hasMath, typesetMathIfLoaded, typesetMathInSlices } from "./math";
import { MAX_FILE_LINKS, linkFileNames, mayHoldFileName } from "./file-links";
import { buildPlainText } from "./plain-text";
import { type LinkMenuRequest, linkMenuRequest, middleClickTarget, primaryClickAction } from "./link-actions";
import { CONVERTER_TEXT_KEYS } from "./converter";
import { ensureLanguages } from "./highlight-languages";
import { loadGrammarsEarly } from "./early-grammars";
import { type ParsedDocument, fragmentOf, grammarsToLoad, parseDocument, pieceCount } from "./pipeline";
import { type ReadingTarget, previewCut } from "./parse-protocol";
import { needParseWorker, PieceCollector, ProgressiveRender } from "./progressive-render";
import { keepOnlyScreen } from "./screen-stand-in";
import { prepareReloadMemo, reloadMemo } from "./reload-parse";
import {
  type KeptPieces,
  type ReusePlan,
  joinStarts,
  keptBounds,
  planReuse,
  replaceChanged,
  sanitizePieces,
  smallChange,
} from "./piece-reuse";
import { type OwnMarks, newOwnMarks } from "./sanitize";
import { type ScrollPos, ScrollKeeper, blocksHoldPlace, isEditOf, remapScrollPos } from "./scroll-model";
import {
  type OutlineHeading,
  type OutlineMessageKey,
  collectHeadings,
  currentHeadingIndex,
  sameHeadings,
  outlineAvailable,
  readingLine,
} from "./outline";
import { OutlinePanel } from "./outline-panel";
import { PendingIndicator } from "./pending-indicator";
import type { DocumentMessageKey } from "./translate";

import "./markdown-pane.css";
import "./math.css";

/** Texts beyond plain rendering that go through `translate` in the pane. */
export type PaneMessageKey =
  | DocumentMessageKey
  | FindMessageKey
  | OutlineMessageKey
  | DiagramMessageKey
  | "copyCodeBlock"
  | "zoomFigure"
  | "copyFailed"
  | "plainFallbackNotice"
  | "linkBlocked"
  | "nonMarkdownLink"
  | "openUrlFailed";

export type PaneTranslate = (key: PaneMessageKey, params?: Record<string, string>) => string;

/** Above this many UTF-16 code units a file is shown as plain text, never parsed. */
export const PLAIN_TEXT_THRESHOLD = 1_500_000;
/**
 * Up to this many characters a document is rendered in one pass before it
 * is shown; longer ones are parsed by the worker and shown piece by piece,
 * the reading place first.
 */
export const ONE_PASS_LIMIT = 100_000;
/**
 * A reload of a big document puts the changed pieces in at once when their
 * HTML is at most this long; a bigger change is shown piece by piece again.
 */
const PATCH_LIMIT_CHARS = 150_000;
/** How long a render pass may typeset math before showing the document. */
const MATH_BUDGET_MS = 50;
/** After a click opened a file, a second click within this time keeps it open. */
export const PIN_WINDOW_MS = 400;

export interface MarkdownPaneProps {
  filePath: string;
  content: string;
  /** Raised by the owner when the colour scheme changes; any change re-renders. */
  themeTick?: number;
  roots: readonly string[];
  translate: PaneTranslate;
  /** Where to show this file; the default position when the owner has none. */
  scrollPos: ScrollPos;
  /** Every captured or remapped reading position of the shown file. */
  onScrollPos(pos: ScrollPos): void;
  onOpenMarkdown(path: string): void;
  onPinMarkdown(path: string): void;
  onOpenInRightPane(path: string): void;
  onLinkMenu(request: LinkMenuRequest, point: { x: number; y: number }): void;
  onNotice(message: string): void;
  /** This pane takes the find shortcut. */
  focused: boolean;
  /** Whether the outline panel is shown (the owner keeps the flag). */
  outlineOpen: boolean;
  onOutlineOpenChange(open: boolean): void;
  /** Whether the document has an outline: two or more headings. */
  onOutlineAvailable(available: boolean): void;
  /** Opens an http(s) address in the default browser. */
  openUrl(url: string): Promise<unknown>;
  /** Puts text on the clipboard (the copy buttons). */
  onCopyText(text: string): Promise<void>;
  /** Opens the figure lightbox with a drawing's markup. */
  onZoomFigure(svgMarkup: string): void;
}

interface PendingOpen {
  path: string;
  until: number;
}

interface PreviousDocument {
  path: string;
  content: string;
}

/**
 * One Markdown file, rendered read-only. The pane never reads files: it is
 * given the text and reports what it wants done through callbacks.
 */
export function MarkdownPane(props: MarkdownPaneProps) {
  const { filePath, content, themeTick = 0 } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const previous = useRef<PreviousDocument | null>(null);
  const pending = useRef<PendingOpen | null>(null);
  const frame = useRef<number | null>(null);
  const keeper = useRef<ScrollKeeper | null>(null);
  const resizes = useRef<ResizeObserver | null>(null);
  // Each render pass numbers its diagram pass; a newer number cancels the older.
  const diagramPass = useRef(0);
  const find = useRef(new FindSession());
  const progressive = useRef<ProgressiveRender | null>(null);
  // Stands for this pane among those whose document the parse worker parses.
  const workerHolder = useRef({});
  const collecting = useRef<PieceCollector | null>(null);
  const parsedAhead = useRef<{ path: string; content: string; texts: string; marks: OwnMarks; parsed: ParsedDocument } | null>(null);
  // The pieces of the document shown, which the next reload of the file can keep.
  const kept = useRef<(KeptPieces & { linksLeft: number }) | null>(null);
  const [waiting, setWaiting] = useState(false);
  // Raised when highlighting grammars a document waited for have arrived.
  const [grammars, setGrammars] = useState(0);
  const grammarsTried = useRef(new Set<string>());
  const [findOpen, setFindOpen] = useState(false);
  const [query, setQuery] = useState("");
  const latestQuery = useRef(query);
  latestQuery.current = query;
  const latestFindOpen = useRef(findOpen);
  latestFindOpen.current = findOpen;
  const [selectRequest, setSelectRequest] = useState(0);
  const [findStatus, setFindStatus] = useState({ count: 0, current: 0 });
  const [headings, setHeadings] = useState<OutlineHeading[]>([]);
  const headingsRef = useRef<OutlineHeading[]>([]);
  const [currentHeading, setCurrentHeading] = useState(0);
  // Handlers read the latest props without re-binding listeners.
  const latest = useRef(props);
  latest.current = props;

  const plain = content.length > PLAIN_TEXT_THRESHOLD;

  // The render pass: before the browser paints the new document.
  useLayoutEffect(() => {
    const element = body.current;
    const scrollBox = scroller.current;
    if (!element || !scrollBox) return;
    performance.mark("sorvel:render-start", { detail: filePath });
    keeper.current ??= new ScrollKeeper(scrollBox, element, (pos) => latest.current.onScrollPos(pos));
    resizes.current ??= new ResizeObserver(() => {
      progressive.current?.measurePending();
      keeper.current?.keepPlace();
    });
    // A reload starts from where the reader is: the owner may not have heard of their last scroll yet.
    const reading = previous.current?.path === filePath ? scrolledPlace() : null;
    progressive.current?.cancel();
    progressive.current = null;
    collecting.current?.cancel();
    collecting.current = null;
    const pass = ++diagramPass.current;
    const big = !plain && content.length > ONE_PASS_LIMIT;
    needParseWorker(workerHolder, big);
    if (big) {
      renderInPieces(element, pass, reading);
      return;
    }
    renderWhole(element, pass, false, reading);
  }, [filePath, content, themeTick, plain, props.roots.join("\0"), grammars]);

  /**
   * The document in one pass, shown before the next paint: every document
   * up to `ONE_PASS_LIMIT`, and a big one whose piecewise render failed.
   */
  function renderWhole(element: HTMLElement, pass: number, inOnePass = false, reading: ScrollPos | null = null) {
    const { roots, translate } = latest.current;
    const shown = { path: filePath, content };
    const context = renderContext();
    let fragment: DocumentFragment | null = null;
    let pieces: string[] = [];
    let starts: (ChildNode | null)[] | null = null;
    const reuse = plain ? null : reusable(element);
    // A text parsed by the pass that waited for its grammars is not parsed again:
    // code is highlighted when the pieces are made, after the parse.
    const ahead = parsedAhead.current;
    parsedAhead.current = null;
    const texts = CONVERTER_TEXT_KEYS.map((key) => translate(key)).join("\u0001");
    const waited = ahead && ahead.path === filePath && ahead.content === content && ahead.texts === texts && (!reuse || ahead.marks === reuse.marks) ? ahead : null;
    const marks = reuse?.marks ?? waited?.marks ?? newOwnMarks();
    if (!plain) {
      // The grammars it seems to need are fetched while it is parsed.
      if (!waited) loadGrammarsEarly(content);
      // A big document shown in one pass after all (its worker failed) is parsed whole: the memo's small chunks are for small ones.
      const memo = inOnePass ? undefined : (reloadMemo() ?? undefined);
      const parsed = waited?.parsed ?? parseDocument(content, translate, marks, memo);
      // Each grammar is waited for once: one that fails to load leaves its code plain.
      const missing = grammarsToLoad(parsed.fenceLanguages).filter((name) => !grammarsTried.current.has(name));
      if (missing.length > 0 && !inOnePass) {
        for (const name of missing) grammarsTried.current.add(name);
        parsedAhead.current = { path: filePath, content, texts, marks, parsed };
        // Shown once its code can be highlighted; a reload keeps the old text meanwhile.
        if (previous.current?.path !== filePath) {
          find.current.discard();
          element.replaceChildren();
          previous.current = null;
          setWaiting(true);
        }
        void ensureLanguages(missing).then(() => {
          if (diagramPass.current === pass) setGrammars((n) => n + 1);
        });
        return;
      }
      pieces = parsed.renderPieces(0, pieceCount(parsed)).map((piece) => piece.html);
      if (reuse && patchPieces(element, pass, reuse, pieces, planReuse(reuse, pieces, content), false)) return;
      ({ fragment, starts } = sanitizePieces(pieces, marks));
    }
    kept.current = null;
    const linkBudget = { left: MAX_FILE_LINKS };
    // The old document's marks go with it.
    find.current.discard();
    setWaiting(false);

    // Math waits for its typesetter only the first time: once it is loaded,
    // formulas are typeset before the document is shown, as many as fit in
    // a short budget (a reload reuses the ones typeset before); the rest
    // follow in slices.
    let mathWaiting = false;
    if (plain) {
      element.replaceChildren(buildPlainText(document, content));
    } else {
      // Images get their fate while the nodes are still detached: an img
      // that reached the live document would start loading its source.
      fragment ??= document.createDocumentFragment();
      rewriteImages(fragment, filePath, roots, translate);
      mathWaiting = typesetMathIfLoaded(fragment, translate, performance.now() + MATH_BUDGET_MS);
      element.replaceChildren(fragment);
      linkFileNames(element, filePath, roots, linkBudget);
      addButtons(element);
    }
    updateHeadings(element);
    performance.mark("sorvel:first-screen", { detail: filePath });
    performance.mark("sorvel:rendered", { detail: filePath });
    requestAnimationFrame(() => performance.mark("sorvel:painted", { detail: filePath }));
    // The reader stays on the same text across reloads and edits.
    keeper.current?.renderPass(reading ?? latest.current.scrollPos, previous.current, shown);
    watchSize(element);
    previous.current = shown;
    // Whatever caused this pass, the marks, the counter and the current hit follow the new document.
    applyFind(element);
    requestFrameUpdate();
    afterDocument(element, pass, mathWaiting);
    if (starts) keep(pieces, starts, marks, linkBudget.left, context);
  }

  /** Where the reader is now: the owner hears of scrolling only at the next render. */
  function readerPlace(): ScrollPos {
    scrolledPlace();
    return keeper.current ? keeper.current.position : latest.current.scrollPos;
  }

  /** Where the reader is now if they scrolled since the last render pass, else null. */
  function scrolledPlace(): ScrollPos | null {
    progressive.current?.measurePending();
    return keeper.current?.takeReaderPlace() ?? null;
  }

  /** What a render depends on besides the text and the file: another context keeps no piece. */
  function renderContext(): string {
    const { roots, translate } = latest.current;
    const texts = [...CONVERTER_TEXT_KEYS, "copyCodeBlock", "zoomFigure", "imageBlockedTitle"] as const;
    return [String(themeTick), roots.join("\0"), ...texts.map((key) => translate(key as PaneMessageKey))].join("\u0001");
  }

  /** Notes the pieces of the document now shown; `context` is taken when its render began. */
  function keep(html: string[], starts: (ChildNode | null)[], marks: OwnMarks, linksLeft: number, context: string) {
    const shown = { html, starts, marks, content, context, linksLeft };
    kept.current = shown;
    // Parsed again once the page is idle, with the same marks and texts, so that its first reload finds what did not change.
    const { translate } = latest.current;
    prepareReloadMemo(() => (kept.current === shown && previous.current?.path === filePath ? { content, translate, marks } : null));
  }

  /**
   * The pieces kept from the document shown, when this render is a change
   * of its text and may keep them: the same file in the same context, no
   * file-link budget spent (its cut depends on everything before it), no
   * drawings (their passes replace and add blocks), no broken image, and no
   * section folded or unfolded since it was rendered.
   */
  function reusable(element: HTMLElement): KeptPieces | null {
    const k = kept.current;
    const before = previous.current;
    if (!k || !before || before.path !== filePath || before.content !== k.content) return null;
    if (k.linksLeft <= 0 || k.context !== renderContext()) return null;
    if (hasDiagramBlocks(element) || element.querySelector(".sorvel-mermaid, .sorvel-mermaid-error")) return null;
    // A broken image is tried again by a new render (its file may have come since).
    if (element.querySelector("img.sorvel-broken-img")) return null;
    return k;
  }

  /**
   * A reload that keeps the unchanged pieces at both ends: only the run
   * between them is sanitised, prepared and put in. Answers false, having
   * changed nothing, when the kept nodes are no longer where they were or
   * the new run would end another way in one pass (the file-link budget).
   */
  function patchPieces(element: HTMLElement, pass: number, reuse: KeptPieces, pieces: string[], plan: ReusePlan, big: boolean): boolean {
    const { roots, translate } = latest.current;
    const context = renderContext();
    const bounds = keptBounds(element, reuse, plan);
    if (!bounds) return false;
    const middle = sanitizePieces(pieces.slice(plan.prefix, pieces.length - plan.suffix), reuse.marks);
    if (!middle.starts) return false;
    // File links are counted in document order: those kept, then the new run's.
    let linked = element.querySelectorAll(".sorvel-filelink").length;
    for (let node = bounds.changed; node && node !== bounds.after; node = node.nextSibling) {
      if (node instanceof Element) linked -= node.querySelectorAll(".sorvel-filelink").length + (node.matches(".sorvel-filelink") ? 1 : 0);
    }
    const linkBudget = { left: MAX_FILE_LINKS - linked };
    rewriteImages(middle.fragment, filePath, roots, translate);
    // The whole run at once: text between its blocks holds file names too.
    linkFileNames(middle.fragment, filePath, roots, linkBudget);
    if (linkBudget.left <= 0) return false;
    // Formulas the last render left to typeset in the kept pieces are left to this one.
    const mathWaiting = typesetMathIfLoaded(middle.fragment, translate, performance.now() + MATH_BUDGET_MS) || hasMath(element);
    addButtons(middle.fragment);

    const shown = { path: filePath, content };
    const place = readerPlace();
    find.current.discard();
    setWaiting(false);
    replaceChanged(element, bounds, middle.fragment, plan.lineDelta);
    updateHeadings(element);
    performance.mark("sorvel:first-screen", { detail: filePath });
    performance.mark("sorvel:rendered", { detail: filePath });
    requestAnimationFrame(() => {
      if (big) performance.mark("sorvel:first-painted", { detail: filePath });
      performance.mark("sorvel:painted", { detail: filePath });
    });
    keeper.current?.renderPass(place, previous.current, shown);
    watchSize(element);
    previous.current = shown;
    applyFind(element);
    requestFrameUpdate();
    afterDocument(element, pass, mathWaiting);
    keep(pieces, joinStarts(reuse, plan, middle.starts), reuse.marks, linkBudget.left, context);
    return true;
  }

  /** A place on the text `last` showed, carried over an edit onto the text shown now. */
  function carriedOver(pos: ScrollPos, last: PreviousDocument | null): ScrollPos {
    return last && isEditOf(last, { path: filePath, content }) ? remapScrollPos(pos, last.content, content) : pos;
  }

  /**
   * A big document: the worker parses it, and it is shown piece by piece,
   * the pieces at the reading place first. A reload keeps the old text on
   * screen until the new first screen is ready; another file shows the
   * waiting indicator meanwhile.
   */
  function renderInPieces(element: HTMLElement, pass: number, reading: ScrollPos | null) {
    const { translate } = latest.current;
    // Another file's document is taken out once the worker has the new text.
    const switching = previous.current?.path !== filePath;
    if (switching) {
      find.current.discard();
      previous.current = null;
      setWaiting(true);
    }
    const before = previous.current;
    // The pieces to show first are those at the reading place, after an edit where it moved to.
    const owned = reading ?? latest.current.scrollPos;
    const target = carriedOver(owned, before);
    const texts: Record<string, string> = {};
    for (const key of CONVERTER_TEXT_KEYS) texts[key] = translate(key);
    // A change of a small part keeps the rest: all pieces are parsed first, then
    // compared. Meanwhile the reader may scroll on in the old text.
    const placeNow = (): [ReadingTarget, Record<string, string>, ScrollPos] => {
      const pos = readerPlace();
      return [carriedOver(pos, before), texts, pos];
    };
    // The text is compared first: whether pieces can be kept walks the
    // whole document, which a reload rewritten throughout would wait for.
    const reuse = before && smallChange(before.content, content) ? reusable(element) : null;
    if (reuse) {
      const collector = new PieceCollector(
        content,
        texts,
        reuse.marks,
        (pieces) => {
          if (collecting.current !== collector) return;
          collecting.current = null;
          const plan = planReuse(reuse, pieces, content);
          let changed = 0;
          for (let i = plan.prefix; i < pieces.length - plan.suffix; i++) changed += pieces[i]!.length;
          if (changed <= PATCH_LIMIT_CHARS && patchPieces(element, pass, reuse, pieces, plan, true)) return;
          renderPiecesAfresh(element, pass, ...placeNow());
        },
        () => {
          if (collecting.current !== collector) return;
          collecting.current = null;
          renderPiecesAfresh(element, pass, ...placeNow());
        },
        filePath,
      );
      collecting.current = collector;
      collector.start();
      return;
    }
    renderPiecesAfresh(element, pass, target, texts, owned, switching);
  }

  function renderPiecesAfresh(
    element: HTMLElement,
    pass: number,
    target: ReadingTarget,
    texts: Record<string, string>,
    place: ScrollPos = latest.current.scrollPos,
    clearOld = false,
  ) {
    const { roots, translate } = latest.current;
    const shown = { path: filePath, content };
    const context = renderContext();
    const before = previous.current;
    kept.current = null;
    const linkBudget = { left: MAX_FILE_LINKS };
    let mathWaiting = false;
    let firstShown = false;
    let previewShown = false;
    const marks = newOwnMarks();
    const job = new ProgressiveRender(element, content, texts, marks, target, {
      prepare(fragment) {
        // The first pieces are about to replace the preview, the blocks
        // standing in for the old document or the old document itself: a
        // scroll over them not yet captured is measured now, on what the
        // reader saw.
        if ((previewShown || !clearOld) && !firstShown) keeper.current?.takeReaderPlace();
        if (prepareDetached(fragment, roots, translate)) mathWaiting = true;
      },
      ordered(nodes) {
        // A search that is open covers the new pieces as they come, once
        // their file names are linked: what it found in them before (it
        // searches what is on screen at once) goes first, since a mark
        // would split a name and a name linked under a hit would lose it.
        const searching = latestFindOpen.current && latestQuery.current !== "";
        if (searching && linkBudget.left > 0 && nodes.some((node) => mayHoldFileName(node.textContent ?? ""))) find.current.release(nodes);
        for (const node of nodes) if (node instanceof Element) linkFileNames(node, filePath, roots, linkBudget);
        if (searching) {
          find.current.extend(element, nodes);
          setFindStatus({ count: find.current.count, current: find.current.current });
        }
      },
      beforeAbove() {
        keeper.current?.aboveInserting();
      },
      measured(nodes, above) {
        keeper.current?.indexInserted(nodes, above);
        // Text went in above the reading place: the reader's block goes back where it was at once.
        if (above) keeper.current?.aboveInserted();
      },
      first() {
        firstShown = true;
        find.current.discard();
        setWaiting(false);
        updateHeadings(element);
        if (!previewShown) {
          performance.mark("sorvel:first-screen", { detail: filePath });
          requestAnimationFrame(() => performance.mark("sorvel:first-painted", { detail: filePath }));
        }
        // The reader may have scrolled while the new text was parsed: in a
        // preview, over the old document's blocks standing in, or in the old
        // document. Where they were, captured before those blocks went, not
        // where the render began, is the place to keep (measured now, the
        // offset could be clamped by first pieces shorter than what they
        // replaced), unless the first pieces cannot show it: then the
        // render's own place is kept, and the reader is put back there.
        // Another file's document says nothing of this one.
        const taken = keeper.current;
        const scrolled = taken !== null && !clearOld && taken.userScrolled;
        const moved = taken !== null && (previewShown || (scrolled && blocksHoldPlace(element, carriedOver(taken.position, previous.current), content)));
        const at = moved ? taken.position : place;
        keeper.current?.renderPass(at, previous.current, shown, true);
        // The owner heard of the place the reader scrolled to; it was not kept.
        if (scrolled && !moved) keeper.current?.reportPosition();
        watchSize(element);
        previous.current = shown;
        applyFind(element);
        requestFrameUpdate();
      },
      restarted() {
        linkBudget.left = MAX_FILE_LINKS;
      },
      failed() {
        // Shown in one pass instead: slow, but shown.
        if (progressive.current === job) progressive.current = null;
        renderWhole(element, pass, true);
      },
      complete() {
        if (progressive.current === job) progressive.current = null;
        updateHeadings(element);
        keeper.current?.settle();
        performance.mark("sorvel:rendered", { detail: filePath });
        requestAnimationFrame(() => performance.mark("sorvel:painted", { detail: filePath }));
        requestFrameUpdate();
        afterDocument(element, pass, mathWaiting);
        const pieces = job.pieces();
        if (pieces) keep(pieces.html, pieces.starts, marks, linkBudget.left, context);
      },
    }, filePath);
    progressive.current = job;
    job.start();
    // The worker parses meanwhile (its replies come in later tasks): the old
    // document leaves the page now, at no cost to the reader.
    if (clearOld) element.replaceChildren();
    else if (before !== null) {
      setTimeout(() => {
        const view = scroller.current;
        if (progressive.current !== job || firstShown || !view) return;
        if (keepOnlyScreen(element, view)) keeper.current?.hold();
      }, 0);
    }
    if (before === null && target.atTop) {
      showPreview(element, pass, () => firstShown, () => (previewShown = true));
    }
  }

  /**
   * A document opened at its top shows its first part at once, parsed here
   * on its own, while the worker parses the whole; the worker's first
   * pieces then take its place. Meanwhile what the cut splits (references
   * defined further down, a list or raw HTML across it) can look different.
   */
  function showPreview(element: HTMLElement, pass: number, replaced: () => boolean, shownNow: () => void) {
    const cut = previewCut(content);
    if (cut === null) return;
    const { roots, translate } = latest.current;
    const marks = newOwnMarks();
    const parsed = parseDocument(content.slice(0, cut), translate, marks);
    const show = () => {
      if (diagramPass.current !== pass || replaced()) return;
      const fragment = fragmentOf(parsed, marks);
      prepareDetached(fragment, roots, translate);
      element.replaceChildren(fragment);
      shownNow();
      setWaiting(false);
      performance.mark("sorvel:first-screen", { detail: filePath });
      requestAnimationFrame(() => performance.mark("sorvel:first-painted", { detail: filePath }));
      keeper.current?.renderPass(latest.current.scrollPos, null, { path: filePath, content }, true);
      watchSize(element);
      previous.current = { path: filePath, content };
      requestFrameUpdate();
    };
    const missing = grammarsToLoad(parsed.fenceLanguages);
    if (missing.length === 0) show();
    else void ensureLanguages(missing).then(show);
  }

  /**
   * A piece of a big document, or its preview, made ready while detached:
   * images get their fate before they can load, formulas are typeset if the
   * typesetter is there (briefly: the rest follow once the document is
   * whole), code blocks get their buttons. Answers whether math is left.
   */
  function prepareDetached(fragment: DocumentFragment, roots: readonly string[], translate: PaneTranslate): boolean {
    rewriteImages(fragment, filePath, roots, translate);
    const mathLeft = typesetMathIfLoaded(fragment, translate, performance.now() + 4);
    addButtons(fragment);
    return mathLeft;
  }

  function updateHeadings(element: HTMLElement) {
    const list = collectHeadings(element);
    // A reload that left every heading in place draws the outline no more.
    if (!sameHeadings(headingsRef.current, list)) {
      headingsRef.current = list;
      setHeadings(list);
    }
    latest.current.onOutlineAvailable(outlineAvailable(list));
  }

  // Images load after a pass and move everything below them, sometimes
  // before the next frame and sometimes long after. Observing afresh makes
  // the observer report the size of the first frame even when it equals the
  // old document's, and every change after it; it reports after layout and
  // before the paint, so the reader's text is put back before anyone sees
  // it move.
  function watchSize(element: HTMLElement) {
    resizes.current?.unobserve(element);
    resizes.current?.observe(element);
  }

  /** The passes that follow a complete document: math left to typeset, then diagrams. */
  function afterDocument(element: HTMLElement, pass: number, mathWaiting: boolean) {
    if (mathWaiting) {
      const isCancelled = () => diagramPass.current !== pass;
      typesetMathInSlices(element, latest.current.translate, isCancelled).then(
        (finished) => {
          if (!finished || isCancelled()) return;
          performance.mark("sorvel:math-typeset", { detail: latest.current.filePath });
          // Typeset formulas have other heights than their source text.
          keeper.current?.afterDiagrams();
          find.current.reapply(element, latestQuery.current, latestFindOpen.current);
          setFindStatus({ count: find.current.count, current: find.current.current });
          requestFrameUpdate();
        },
        (error: unknown) => {
          if (isCancelled()) return;
          const text = error instanceof Error ? error.message : String(error);
          latest.current.onNotice(latest.current.translate("mathError", { error: text }));
        },
      );
    }
    if (!plain && hasDiagramBlocks(element)) {
      const isCancelled = () => diagramPass.current !== pass;
      renderDiagrams(element, { isCancelled, translate: latest.current.translate }).then(
        (drawn) => {
          if (isCancelled()) return;
          if (drawn) {
            addButtons(element);
            keeper.current?.afterDiagrams();
            // Marks inside code that became a drawing went with it.
            find.current.reapply(element, latestQuery.current, latestFindOpen.current);
            setFindStatus({ count: find.current.count, current: find.current.current });
          }
          requestFrameUpdate();
        },
        (error: unknown) => {
          if (isCancelled()) return;
          const text = error instanceof Error ? error.message : String(error);
          latest.current.onNotice(latest.current.translate("mermaidError", { error: text }));
        },
      );
    }
  }

  // Leaving cancels a running diagram pass and stops watching the size.
  useEffect(
    () => () => {
      diagramPass.current++;
      progressive.current?.cancel();
      collecting.current?.cancel();
      resizes.current?.disconnect();
      needParseWorker(workerHolder, false);
    },
    [],
  );

  function addButtons(element: ParentNode) {
    const p = latest.current;
    addCopyButtons(
      element,
      p.translate("copyCodeBlock"),
      (text) => latest.current.onCopyText(text),
      () => latest.current.onNotice(latest.current.translate("copyFailed")),
    );
    addZoomButtons(element, p.translate("zoomFigure"), (svg) => latest.current.onZoomFigure(svg));
  }

  function applyFind(element: HTMLElement) {
    find.current.reapply(element, latestQuery.current, latestFindOpen.current);
    const { count, current } = find.current;
    // An unchanged counter (the bar closed, say) costs the pane no second draw before the paint.
    setFindStatus((old) => (old.count === count && old.current === current ? old : { count, current }));
  }

  // Find marks follow every change of the query (the render pass reapplies
  // them itself); the same query keeps its place without scrolling.
  useLayoutEffect(() => {
    const element = body.current;
    if (element) applyFind(element);
  }, [query, findOpen]);

  useFindShortcuts(props.focused, {
    onOpen: () => {
      setFindOpen(true);
      setSelectRequest((n) => n + 1);
    },
    onClose: () => setFindOpen(false),
  });

  useEffect(() => {
    if (props.outlineOpen) requestFrameUpdate();
  }, [props.outlineOpen]);

  function requestFrameUpdate() {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      // Measured once per frame, never in the scroll event itself, with every block in place indexed.
      progressive.current?.measurePending();
      keeper.current?.captureIfScrolled();
      // Held, most headings are out of the page, and would all read as above the view.
      if (latest.current.outlineOpen && scroller.current && !keeper.current?.isHeld) {
        setCurrentHeading(currentHeadingIndex(headingsRef.current, readingLine(scroller.current)));
      }
    });
  }

  useEffect(() => {
    const element = body.current;
    if (!element) return;

    const insideDocument = (target: EventTarget | null, selector: string): Element | null => {
      const hit = target instanceof Element ? target.closest(selector) : null;
      return hit && element.contains(hit) ? hit : null;
    };

    const scrollToAnchor = (candidates: string[]) => {
      for (const id of candidates) {
        const found = Array.from(element.querySelectorAll("[id]")).find((el) => el.id === id);
        if (found) {
          found.scrollIntoView({ block: "start" });
          return;
        }
      }
    };

    const openLink = (path: string) => {
      pending.current = { path, until: Date.now() + PIN_WINDOW_MS };
      latest.current.onOpenMarkdown(path);
    };

    const onClick = (event: MouseEvent) => {
      if (event.button !== 0) return;
      const p = latest.current;
      if (p.outlineOpen) p.onOutlineOpenChange(false);
      const wasPending = pending.current;
      pending.current = null;
      // A second click soon after a link opened a file keeps that file open.
      if (wasPending && Date.now() < wasPending.until) {
        event.preventDefault();
        p.onPinMarkdown(wasPending.path);
        return;
      }
      // Drawings may hold links of their own: the drawing wins.
      const diagram = insideDocument(event.target, ".sorvel-mermaid:not(.sorvel-mermaid-print)");
      if (diagram) {
        event.preventDefault();
        const markup = diagramMarkup(diagram);
        if (markup !== null) p.onZoomFigure(markup);
        return;
      }
      const fileLink = insideDocument(event.target, ".sorvel-filelink");
      if (fileLink) {
        event.preventDefault();
        const path = fileLink.getAttribute("data-path");
        if (path) openLink(path);
        return;
      }
      const anchor = insideDocument(event.target, "a");
      if (!anchor) return;
      // The web view never navigates away from the page.
      event.preventDefault();
      const action = primaryClickAction(anchor.getAttribute("href"), p.filePath, p.roots);
      switch (action.kind) {
        case "anchor":
          scrollToAnchor(action.candidates);
          break;
        case "browser":
          p.openUrl(action.url).catch(() => latest.current.onNotice(latest.current.translate("openUrlFailed")));
          break;
        case "open":
          openLink(action.path);
          break;
        case "notice":
          p.onNotice(p.translate(action.key));
          break;
        case "none":
          break;
      }
    };

    const onAuxClick = (event: MouseEvent) => {
      if (event.button !== 1) return;
      const p = latest.current;
      const fileLink = insideDocument(event.target, ".sorvel-filelink");
      if (fileLink) {
        event.preventDefault();
        const path = fileLink.getAttribute("data-path");
        if (path) p.onOpenInRightPane(path);
        return;
      }
      const anchor = insideDocument(event.target, "a");
      if (!anchor) return;
      event.preventDefault();
      const target = middleClickTarget(anchor.getAttribute("href"), p.filePath, p.roots);
      if (target) p.onOpenInRightPane(target);
    };

    const onContextMenu = (event: MouseEvent) => {
      const p = latest.current;
      const point = { x: event.clientX, y: event.clientY };
      const fileLink = insideDocument(event.target, ".sorvel-filelink");
      const path = fileLink?.getAttribute("data-path");
      if (fileLink && path) {
        event.preventDefault();
        p.onLinkMenu({ kind: "md", path }, point);
        return;
      }
      const anchor = insideDocument(event.target, "a");
      if (!anchor) return;
      const request = linkMenuRequest(anchor.getAttribute("href"), p.filePath, p.roots);
      if (request) {
        event.preventDefault();
        p.onLinkMenu(request, point);
      }
    };

    // Opening or closing a details block moves everything below it. The
    // section is then no longer as the text makes it: the next reload
    // renders afresh rather than keep it so beside new pieces.
    const onToggle = () => {
      kept.current = null;
      keeper.current?.rebuildIndex();
      requestFrameUpdate();
    };
    const scrollBox = scroller.current;
    const onScroll = () => {
      keeper.current?.handleScroll();
      requestFrameUpdate();
    };
    scrollBox?.addEventListener("scroll", onScroll, { passive: true });

    element.addEventListener("click", onClick);
    element.addEventListener("auxclick", onAuxClick);
    element.addEventListener("contextmenu", onContextMenu);
    element.addEventListener("toggle", onToggle, true);
    return () => {
      element.removeEventListener("click", onClick);
      element.removeEventListener("auxclick", onAuxClick);
      element.removeEventListener("contextmenu", onContextMenu);
      element.removeEventListener("toggle", onToggle, true);
      scrollBox?.removeEventListener("scroll", onScroll);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    };
  }, []);

  return (
    <div className="markdown-pane">
      {plain && <div className="plain-banner">{props.translate("plainFallbackNotice")}</div>}
      <div className="markdown-scroller" ref={scroller}>
        <div className="markdown-body" ref={body} />
      </div>
      {/* After the document: taking the bar out in front of the scroller
          makes the engine restyle the whole document, seconds for a big one.
          It is positioned over the document's corner either way. */}
      {findOpen && (
        <FindBar
          query={query}
          count={findStatus.count}
          current={findStatus.current}
          translate={props.translate}
          selectRequest={selectRequest}
          onQueryChange={setQuery}
          onStep={(delta) => {
            find.current.step(delta);
            setFindStatus({ count: find.current.count, current: find.current.current });
          }}
          onClose={() => setFindOpen(false)}
        />
      )}
      {waiting && <PendingIndicator label={props.translate("loadingDocument")} />}
      <OutlinePanel headings={headings} current={currentHeading} open={props.outlineOpen} translate={props.translate} />
    </div>
  );
}
