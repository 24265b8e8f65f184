// Taking a big document out of the page costs the engine hundreds of
// milliseconds, whatever replaces it (one node at a time is slower still).
// A render that replaces the whole of one (a reload after a tool rewrote
// the file, a change of theme) therefore takes it out while the worker
// parses the new text: the blocks on screen, and a screen's worth above and
// below, stay exactly where they were, between two empty blocks as high as
// what went. The reader sees no change until the first pieces of the new
// text take their place, and taking out those few blocks then costs next
// to nothing.

/** A document with fewer top-level blocks is taken out when its successor goes in. */
export const STAND_IN_MIN_BLOCKS = 2_000;

const GAP_CLASS = "sorvel-gap";

/**
 * Leaves in `element` only the top-level blocks within a screen of what
 * `view` (its scroll container) shows, where they were, the rest replaced
 * by two gaps of the same heights. Answers false, changing nothing, for a
 * document with fewer than `STAND_IN_MIN_BLOCKS` blocks.
 */
export function keepOnlyScreen(element: HTMLElement, view: HTMLElement): boolean {
  const blocks = element.children;
  if (blocks.length < STAND_IN_MIN_BLOCKS) return false;
  const viewTop = view.getBoundingClientRect().top + view.clientTop;
  const margin = view.clientHeight;
  let from = firstBlock(blocks, (rect) => rect.bottom > viewTop - margin);
  let to = firstBlock(blocks, (rect) => rect.top >= viewTop + view.clientHeight + margin, from);
  // A hidden block has no place to measure from: the kept run starts and ends with blocks that show.
  while (from < to && takesNoSpace(blocks[from] as Element)) from++;
  while (to > from && takesNoSpace(blocks[to - 1] as Element)) to--;

  const scrollTop = view.scrollTop;
  const box = element.getBoundingClientRect();
  const first = from < to ? (blocks[from] as Element) : null;
  const last = from < to ? (blocks[to - 1] as Element) : null;
  const keptTop = first ? first.getBoundingClientRect().top - box.top : box.height;
  const keptBottom = last ? last.getBoundingClientRect().bottom - box.top : box.height;

  // The document's first and last blocks keep their place as first and
  // last (their outer margins are taken away): no gap goes before or after
  // them.
  const above = first && from === 0 ? null : gap(keptTop);
  const below = last && to === blocks.length ? null : gap(box.height - keptBottom);
  const kept = document.createDocumentFragment();
  if (first && last) {
    const range = document.createRange();
    range.setStartBefore(first);
    range.setEndAfter(last);
    kept.append(range.extractContents());
  }
  // The engine's long part: everything else leaves the page here.
  element.replaceChildren(...[above, kept, below].filter((node) => node !== null));

  // Margins that collapsed with the blocks taken out do not with a gap:
  // the gaps are set again from where the kept blocks now stand.
  if (first && above) resize(above, keptTop - (first.getBoundingClientRect().top - element.getBoundingClientRect().top));
  if (below) resize(below, box.height - element.getBoundingClientRect().height);
  if (view.scrollTop !== scrollTop) view.scrollTop = scrollTop;
  return true;
}

function takesNoSpace(element: Element): boolean {
  const rect = element.getBoundingClientRect();
  return rect.width === 0 && rect.height === 0;
}

function gap(height: number): HTMLElement {
  const element = document.createElement("div");
  element.className = GAP_CLASS;
  element.setAttribute("aria-hidden", "true");
  element.style.height = `${Math.max(0, height)}px`;
  return element;
}

function resize(element: HTMLElement, by: number): void {
  if (Math.abs(by) < 0.01) return;
  element.style.height = `${Math.max(0, parseFloat(element.style.height) + by)}px`;
}

/**
 * The index of the first block from `from` on whose box meets `test`, or
 * the number of blocks: the test turns true once and stays true in
 * document order. A block that takes no space (hidden) is judged by the
 * next one that does.
 */
function firstBlock(blocks: HTMLCollection, test: (rect: DOMRect) => boolean, from = 0): number {
  let lo = from;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    let probe = mid;
    let rect = (blocks[probe] as Element).getBoundingClientRect();
    while (rect.width === 0 && rect.height === 0 && probe + 1 < hi) rect = (blocks[++probe] as Element).getBoundingClientRect();
    if (test(rect)) hi = mid;
    else lo = probe + 1;
  }
  return lo;
}
