/**
 * The sanitiser's policy in its plainest form, kept beside the fast one in
 * sanitize.ts as the yardstick it is tested against: both must give the same
 * nodes for every input. Tests and benchmarks only; the app never loads it.
 */
import DOMPurify from "dompurify";

import type { OwnMarks } from "./sanitize";

/**
 * Elements dropped on top of DOMPurify's defaults: a read-only document has
 * nothing to submit or edit, a modal dialog could cover the app itself, and a
 * style sheet would apply to the whole page (it could hide or disable the
 * app's own controls).
 */
const FORBIDDEN_TAGS = ["form", "button", "select", "textarea", "dialog", "style"];

/**
 * CSS that can make the engine fetch something by itself: url() and its
 * relatives, @import, and any escape, since "\75 rl(" still spells url(.
 * The page's content policy stops most of these loads, but the page itself
 * should not ask for a file that the image pass never checked against the roots.
 */
const CSS_FETCH = /(?:url|src|image|image-set)\s*\(|@import|\\/i;

/** Attributes that fetch on their own and that the image pass does not rewrite. */
const FETCHING_ATTRS = new Set(["srcset", "poster", "background"]);

const SVG_NS = "http://www.w3.org/2000/svg";
const HEADING = /^h[1-6]$/;

const APP_NAMESPACE = /^d?sorvel-/i;
const SOURCE_LINE_ATTRS = new Set(["data-source-line", "data-source-line-end"]);

// The marks of the sanitise call in progress; the hooks read them.
let own: OwnMarks | null = null;

function ownClasses(value: string, marks: OwnMarks | null): string {
  const kept: string[] = [];
  let changed = false;
  for (const token of value.split(/\s+/)) {
    if (token === "") continue;
    if (marks && token.startsWith(marks.classPrefix)) kept.push(token.slice(marks.classPrefix.length));
    else if (!APP_NAMESPACE.test(token)) {
      kept.push(token);
      continue;
    }
    changed = true;
  }
  // An untouched list keeps its spelling.
  return changed ? kept.join(" ") : value;
}

// A private instance, so that the hooks below stay out of any other use of DOMPurify.
const purifier = DOMPurify(window);

purifier.addHook("uponSanitizeAttribute", (node, data) => {
  const name = data.attrName;
  const tag = node.localName;
  if (name === "class") {
    data.attrValue = ownClasses(data.attrValue, own);
    if (data.attrValue === "") data.keepAttr = false;
  } else if (SOURCE_LINE_ATTRS.has(name)) {
    data.keepAttr = false;
  } else if (name === "id" && !HEADING.test(tag) && APP_NAMESPACE.test(data.attrValue.trim())) {
    // The page finds its own elements by these ids (leftovers of a drawing).
    // Heading ids are made from the heading's text and stay link targets.
    data.keepAttr = false;
  } else if (name === "data-path" || name === "data-src") {
    // Only the page's own passes set these (file links, diagrams), after
    // sanitising; written by an author they would forge a file link or a copy.
    data.keepAttr = false;
  } else if (name === "id" && HEADING.test(tag)) {
    // Heading ids are link targets. DOMPurify's clobbering guard would drop
    // common ones ("links", "images", "title"), yet headings never shadow
    // document properties: only form, img, embed and object elements do.
    data.forceKeepAttr = true;
  } else if (FETCHING_ATTRS.has(name)) {
    data.keepAttr = false;
  } else if (name === "src" && tag !== "img") {
    // Only img sources go through the scope check of the image pass; media,
    // input images and the like would load whatever they name.
    data.keepAttr = false;
  } else if (
    (name === "href" || name === "xlink:href") &&
    node.namespaceURI === SVG_NS &&
    tag !== "a" &&
    !data.attrValue.trim().startsWith("#")
  ) {
    // SVG image, use and feImage load their href; references inside the drawing stay.
    data.keepAttr = false;
  } else if (name === "style" && CSS_FETCH.test(data.attrValue)) {
    data.keepAttr = false;
  }
});

purifier.addHook("afterSanitizeAttributes", (node) => {
  if (!own) return;
  for (const [from, to] of [
    [own.line, "data-source-line"],
    [own.lineEnd, "data-source-line-end"],
  ] as const) {
    const value = node.getAttribute(from);
    if (value === null) continue;
    node.removeAttribute(from);
    node.setAttribute(to, value);
  }
});

function withMarks<T>(marks: OwnMarks | null, sanitize: () => T): T {
  own = marks;
  try {
    return sanitize();
  } finally {
    own = null;
  }
}

/**
 * Sanitises the rendered HTML of a document: DOMPurify's defaults (no script,
 * no event handlers, no script URLs) plus the forbidden elements and the
 * fetch guards above.
 */
export function referenceSanitizeHtml(html: string, marks: OwnMarks | null = null): string {
  return withMarks(marks, () => purifier.sanitize(html, { FORBID_TAGS: FORBIDDEN_TAGS }));
}

/**
 * The same, answered as nodes ready to insert: the pane skips turning the
 * clean tree back into text and parsing it once more.
 */
export function referenceSanitizeFragment(html: string, marks: OwnMarks | null = null): DocumentFragment {
  return withMarks(marks, () => purifier.sanitize(html, { FORBID_TAGS: FORBIDDEN_TAGS, RETURN_DOM_FRAGMENT: true }));
}

const BOUNDARY_CLASS = "sorvel-piece";

/** Consecutive pieces sanitised in one go, with where each begins (or null when a boundary did not stay on top). */
export function referenceSanitizePieces(
  pieces: readonly string[],
  marks: OwnMarks,
): { fragment: DocumentFragment; starts: (ChildNode | null)[] | null } {
  const boundary = `<i class="${marks.classPrefix}${BOUNDARY_CLASS}"></i>`;
  const fragment = referenceSanitizeFragment(pieces.length === 0 ? "" : boundary + pieces.join(boundary), marks);
  const found = fragment.querySelectorAll(`i.${BOUNDARY_CLASS}`);
  let whole = found.length === pieces.length;
  const starts: (ChildNode | null)[] = [];
  for (const marker of found) {
    if (marker.parentNode !== fragment) whole = false;
    const next = marker.nextSibling;
    starts.push(next === null || isBoundary(next) ? null : next);
  }
  for (const marker of found) marker.remove();
  return { fragment, starts: whole ? starts : null };
}

function isBoundary(node: Node): boolean {
  return node instanceof Element && node.localName === "i" && node.classList.contains(BOUNDARY_CLASS);
}
