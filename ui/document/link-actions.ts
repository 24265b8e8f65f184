import { hasScheme, isMarkdownPath, resolveInScope, splitAnchor } from "./paths";

/** What a primary click on a link in a document asks for. */
export type ClickAction =
  | { kind: "none" }
  | { kind: "anchor"; candidates: string[] }
  | { kind: "browser"; url: string }
  | { kind: "open"; path: string }
  | { kind: "notice"; key: "linkBlocked" | "nonMarkdownLink" };

/** A context-menu request over a link: a Markdown file in scope, or a web address. */
export type LinkMenuRequest = { kind: "md"; path: string } | { kind: "url"; url: string };

const WEB_LINK = /^https?:/i;

/**
 * The ids an in-page link may mean, in the order they are tried: the fragment
 * as written, decoded, and decoded in lower case then encoded again (the form
 * heading ids take). A malformed escape is tried as written only.
 */
export function anchorCandidates(fragment: string): string[] {
  let decoded = fragment;
  try {
    decoded = decodeURIComponent(fragment);
  } catch {
    // kept as written
  }
  const candidates = [fragment, decoded, encodeURIComponent(decoded.toLowerCase())];
  return candidates.filter((c, i) => candidates.indexOf(c) === i);
}

function resolveTarget(href: string, filePath: string, roots: readonly string[]): string | null {
  return resolveInScope(filePath, splitAnchor(href).path, roots);
}

/**
 * A primary click on an `a` whose href attribute is `href` (null when it has
 * none). An empty or missing target names nothing: the click is swallowed.
 */
export function primaryClickAction(href: string | null, filePath: string, roots: readonly string[]): ClickAction {
  if (href === null || href === "") return { kind: "none" };
  if (href.startsWith("#")) return { kind: "anchor", candidates: anchorCandidates(href.slice(1)) };
  if (WEB_LINK.test(href)) return { kind: "browser", url: href };
  const target = resolveTarget(href, filePath, roots);
  if (target === null) return { kind: "notice", key: "linkBlocked" };
  if (!isMarkdownPath(target)) return { kind: "notice", key: "nonMarkdownLink" };
  return { kind: "open", path: target };
}

/** The Markdown file a middle click on a link opens in the right pane, if any. */
export function middleClickTarget(href: string | null, filePath: string, roots: readonly string[]): string | null {
  if (href === null || href === "" || href.startsWith("#") || hasScheme(href)) return null;
  const target = resolveTarget(href, filePath, roots);
  return target !== null && isMarkdownPath(target) ? target : null;
}

/** The menu a right click on a link asks for; null leaves it to the web view. */
export function linkMenuRequest(href: string | null, filePath: string, roots: readonly string[]): LinkMenuRequest | null {
  if (href === null || href === "" || href.startsWith("#")) return null;
  if (WEB_LINK.test(href)) return { kind: "url", url: href };
  if (hasScheme(href)) return null;
  const target = resolveTarget(href, filePath, roots);
  return target !== null && isMarkdownPath(target) ? { kind: "md", path: target } : null;
}
