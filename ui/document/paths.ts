/**
 * The page's own path arithmetic. Paths are absolute, with "/" separators and
 * an optional drive prefix ("C:"), exactly as the host delivers them; they are
 * compared as plain text, letter case included. Everything a document refers
 * to is checked here against the added folders before the page asks the host
 * for it; the host checks again.
 */

import type { Root } from "../host";

/** A root that contains a path, and the rest of the path below it. */
export interface RootMatch {
  root: Root;
  rel: string;
}

export interface HeaderDisplay {
  rootLabel: string;
  rel: string;
}

export interface SplitLink {
  path: string;
  anchor: string | null;
}

const DRIVE_PREFIX = /^[A-Za-z]:/;
const SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;
const MARKDOWN_EXT = /\.(?:md|markdown)$/i;

/**
 * True when a reference names a scheme. A Windows drive path ("C:/…") matches
 * too, which is what we want: it is just as absolute.
 */
export function hasScheme(ref: string): boolean {
  return SCHEME.test(ref);
}

/**
 * Resolves "." and "..", drops empty segments and roots the result at "/"
 * after the drive prefix. ".." never climbs above the top.
 */
export function normalizePath(p: string): string {
  const prefix = DRIVE_PREFIX.test(p) ? p.slice(0, 2) : "";
  const kept: string[] = [];
  for (const segment of p.slice(prefix.length).split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") kept.pop();
    else kept.push(segment);
  }
  return `${prefix}/${kept.join("/")}`;
}

/** The folder part of a path: the text before its last "/", or "/" when nothing precedes it. */
export function parentDir(p: string): string {
  const slash = p.lastIndexOf("/");
  return slash <= 0 ? "/" : p.slice(0, slash);
}

/** Splits a link target at its first "#". */
export function splitAnchor(target: string): SplitLink {
  const hash = target.indexOf("#");
  return hash < 0 ? { path: target, anchor: null } : { path: target.slice(0, hash), anchor: target.slice(hash + 1) };
}

/**
 * The prefix that a path inside `folder` starts with. A top folder ("/" or
 * "C:/") already ends in its separator; the host accepts those as roots too.
 */
function insidePrefix(folder: string): string {
  return folder.endsWith("/") ? folder : `${folder}/`;
}

function inFolder(path: string, folder: string): boolean {
  return path === folder || path.startsWith(insidePrefix(folder));
}

/**
 * Decodes a reference as a whole URI, so escapes of reserved characters
 * ("%23", "%2F") stay. A reference with a malformed escape is taken as
 * written: a file may well be called "100%.md", and the scope check that
 * follows still applies.
 */
function decodeReference(ref: string): string {
  try {
    return decodeURI(ref);
  } catch {
    return ref;
  }
}

/**
 * The absolute path that a relative reference in `file` leads to, when it lies
 * inside one of `roots`; null otherwise, and always for a reference with a
 * scheme or an absolute one. A query ("?…") stays part of the path.
 */
export function resolveInScope(file: string, ref: string, roots: readonly string[]): string | null {
  if (hasScheme(ref) || ref.startsWith("/")) return null;
  const candidate = normalizePath(`${parentDir(file)}/${decodeReference(ref)}`);
  return roots.some((root) => inFolder(candidate, normalizePath(root))) ? candidate : null;
}

export function isMarkdownPath(p: string): boolean {
  return MARKDOWN_EXT.test(p);
}

/**
 * The innermost root that contains `path` (the first listed on a tie), and the
 * path below it. A root's own path matches no root.
 */
export function matchRoot(path: string, roots: readonly Root[]): RootMatch | null {
  let best: { root: Root; prefix: string } | null = null;
  for (const root of roots) {
    const prefix = insidePrefix(normalizePath(root.path));
    if (!path.startsWith(prefix) || path.length === prefix.length) continue;
    if (best === null || prefix.length > best.prefix.length) best = { root, prefix };
  }
  return best && { root: best.root, rel: path.slice(best.prefix.length) };
}

/** Name of the folder that holds a root, to tell apart roots with the same name. */
function parentFolderName(rootPath: string): string {
  const parent = parentDir(normalizePath(rootPath));
  if (parent === "/") return "/";
  const slash = parent.lastIndexOf("/");
  return slash < 0 ? parent : parent.slice(slash + 1);
}

/**
 * Display labels keyed by root path: the root's name, followed by its parent
 * folder's name in brackets when another root has the same name.
 */
export function rootLabels(roots: readonly Root[]): Map<string, string> {
  const counts = new Map<string, number>();
  for (const root of roots) counts.set(root.name, (counts.get(root.name) ?? 0) + 1);
  const labels = new Map<string, string>();
  for (const root of roots) {
    const shared = (counts.get(root.name) ?? 0) > 1;
    labels.set(root.path, shared ? `${root.name} (${parentFolderName(root.path)})` : root.name);
  }
  return labels;
}

/**
 * How the open-files list names a file: relative to its root, with the root's
 * label in front when there are several roots; the bare file name otherwise.
 */
export function openFileLabel(path: string, roots: readonly Root[]): string {
  const match = matchRoot(path, roots);
  if (match === null) return path.slice(path.lastIndexOf("/") + 1);
  if (roots.length > 1) return `${rootLabels(roots).get(match.root.path) ?? match.root.name}/${match.rel}`;
  return match.rel;
}

/** Root label and relative path for the pane header; null unless several roots are open. */
export function headerDisplay(path: string, roots: readonly Root[]): HeaderDisplay | null {
  if (roots.length < 2) return null;
  const match = matchRoot(path, roots);
  if (match === null) return null;
  return { rootLabel: rootLabels(roots).get(match.root.path) ?? match.root.name, rel: match.rel };
}
