import DOMPurify, { type Config, type DOMPurify as Purifier, type UponSanitizeAttributeHookEvent } from "dompurify";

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

const SVG_NS = "http://www.w3.org/2000/svg";
const HEADING = /^h[1-6]$/;

/**
 * The pipeline's own marks travel through the sanitiser under names that
 * carry a fresh random key for each render, and only marks under that key
 * come out under the real names. So raw HTML in a document cannot dress up
 * as the app's own elements ("sorvel-" classes and ids: file links,
 * diagrams, copy buttons) nor forge source-line marks, which would disturb
 * the block order the reading place is searched in.
 */
export interface OwnMarks {
  /** Attribute that becomes `data-source-line`. */
  line: string;
  /** Attribute that becomes `data-source-line-end`. */
  lineEnd: string;
  /** Prefix of a class token that becomes the rest of the token (e.g. "sorvel-alert"). */
  classPrefix: string;
}

/** A new key for one render; nobody can guess it while writing a document. */
export function newOwnMarks(): OwnMarks {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  const key = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return { line: `data-l${key}`, lineEnd: `data-e${key}`, classPrefix: `o${key}-` };
}

const APP_NAMESPACE = /^d?sorvel-/i;
/** Anywhere in a class list: a list without it holds no token in the app's namespace. */
const APP_NAMESPACE_INSIDE = /sorvel-/i;

// The marks of the sanitise call in progress; the hooks read them.
let own: OwnMarks | null = null;
// Whether the element whose attributes are being checked carries a line mark under the key.
let lineMarked = false;

function ownClasses(value: string, marks: OwnMarks | null): string {
  // Nearly every class list (highlighting, alignment, task lists) has neither
  // a mark nor an app name in it, and stays as it is.
  if (!APP_NAMESPACE_INSIDE.test(value) && (marks === null || !value.includes(marks.classPrefix))) return value;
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

/**
 * Runs for every attribute of every element, so it looks at the name once
 * and only the few names it has a rule for go further.
 */
function checkAttribute(node: Element, data: UponSanitizeAttributeHookEvent): void {
  const name = data.attrName;
  switch (name) {
    case "class":
      data.attrValue = ownClasses(data.attrValue, own);
      if (data.attrValue === "") data.keepAttr = false;
      return;
    case "data-source-line":
    case "data-source-line-end":
    // Only the page's own passes set these (file links, diagrams), after
    // sanitising; written by an author they would forge a file link or a copy.
    case "data-path":
    case "data-src":
    case "srcset":
    case "poster":
    case "background":
      data.keepAttr = false;
      return;
    case "id":
      if (HEADING.test(node.localName)) {
        // Heading ids are link targets, made from the heading's text.
        // DOMPurify's clobbering guard would drop common ones ("links",
        // "images", "title"), yet headings never shadow document
        // properties: only form, img, embed and object elements do.
        data.forceKeepAttr = true;
      } else if (APP_NAMESPACE.test(data.attrValue.trim())) {
        // The page finds its own elements by these ids (leftovers of a drawing).
        data.keepAttr = false;
      }
      return;
    case "src":
      // Only img sources go through the scope check of the image pass; media,
      // input images and the like would load whatever they name.
      if (node.localName !== "img") data.keepAttr = false;
      return;
    case "href":
    case "xlink:href":
      // SVG image, use and feImage load their href; references inside the drawing stay.
      if (node.namespaceURI === SVG_NS && node.localName !== "a" && !data.attrValue.trim().startsWith("#")) {
        data.keepAttr = false;
      }
      return;
    case "style":
      if (CSS_FETCH.test(data.attrValue)) data.keepAttr = false;
      return;
    default:
      if (own !== null && (name === own.line || name === own.lineEnd)) lineMarked = true;
  }
}

/** Own line marks come out under their real names, once the element's attributes are checked. */
function renameLineMarks(node: Element): void {
  // Most elements carry none: those need no look at their attributes.
  if (!lineMarked) return;
  lineMarked = false;
  if (own === null) return;
  const line = node.getAttribute(own.line);
  if (line !== null) {
    node.removeAttribute(own.line);
    node.setAttribute("data-source-line", line);
  }
  const end = node.getAttribute(own.lineEnd);
  if (end !== null) {
    node.removeAttribute(own.lineEnd);
    node.setAttribute("data-source-line-end", end);
  }
}

/**
 * A private instance per kind of answer, so that the hooks stay out of any
 * other use of DOMPurify and the settings are read once rather than on
 * every call.
 */
function purifier(settings: Config): Purifier {
  const instance = DOMPurify(window);
  instance.addHook("uponSanitizeAttribute", checkAttribute);
  instance.addHook("afterSanitizeAttributes", renameLineMarks);
  instance.setConfig(settings);
  return instance;
}

const HTML_SETTINGS = { FORBID_TAGS: FORBIDDEN_TAGS };
const FRAGMENT_SETTINGS = { FORBID_TAGS: FORBIDDEN_TAGS, RETURN_DOM_FRAGMENT: true } as const;
const toHtml = purifier(HTML_SETTINGS);
const toFragment = purifier(FRAGMENT_SETTINGS);

function withMarks<T>(marks: OwnMarks | null, sanitize: () => T): T {
  own = marks;
  lineMarked = false;
  try {
    return sanitize();
  } finally {
    own = null;
    lineMarked = false;
  }
}

/**
 * Sanitises the rendered HTML of a document: DOMPurify's defaults (no script,
 * no event handlers, no script URLs) plus the forbidden elements and the
 * fetch guards above.
 */
export function sanitizeDocumentHtml(html: string, marks: OwnMarks | null = null): string {
  return withMarks(marks, () => toHtml.sanitize(html, HTML_SETTINGS));
}

/**
 * The same, answered as nodes ready to insert: the pane skips turning the
 * clean tree back into text and parsing it once more.
 */
export function sanitizeDocumentFragment(html: string, marks: OwnMarks | null = null): DocumentFragment {
  const fragment: DocumentFragment | null = withMarks(marks, () => toFragment.sanitize(html, FRAGMENT_SETTINGS));
  // A <frameset> before any content takes the body's place, and DOMPurify
  // answers nothing at all: nothing of the document is left to show.
  return fragment ?? document.createDocumentFragment();
}
