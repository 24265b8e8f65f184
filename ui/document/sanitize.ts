import DOMPurify from "dompurify";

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

// A private instance, so that the hooks below stay out of any other use of DOMPurify.
const purifier = DOMPurify(window);

purifier.addHook("uponSanitizeAttribute", (node, data) => {
  const name = data.attrName;
  const tag = node.localName;
  if (name === "data-path" || name === "data-src") {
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

/**
 * Sanitises the rendered HTML of a document: DOMPurify's defaults (no script,
 * no event handlers, no script URLs) plus the forbidden elements and the
 * fetch guards above.
 */
export function sanitizeDocumentHtml(html: string): string {
  return purifier.sanitize(html, { FORBID_TAGS: FORBIDDEN_TAGS });
}

/**
 * The same, answered as nodes ready to insert: the pane skips turning the
 * clean tree back into text and parsing it once more.
 */
export function sanitizeDocumentFragment(html: string): DocumentFragment {
  return purifier.sanitize(html, { FORBID_TAGS: FORBIDDEN_TAGS, RETURN_DOM_FRAGMENT: true });
}
