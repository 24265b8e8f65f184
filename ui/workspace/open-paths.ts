import type { PathClass, Root } from "../host";

/** True when `path` is a root or lies below one. */
export function isInsideAnyRoot(path: string, roots: readonly Root[]): boolean {
  return roots.some((root) => path === root.path || path.startsWith(root.path.endsWith("/") ? root.path : `${root.path}/`));
}

/** The folder that holds a file: the path up to its last "/". */
export function parentFolder(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash <= 0 ? "/" : path.slice(0, slash);
}

export interface OpenPathsHost {
  classify(paths: string[]): Promise<PathClass[]>;
  addRoot(path: string): Promise<Root>;
}

export interface OpenPathsResult {
  roots: Root[];
  /** Markdown files to open, in the order given. */
  files: string[];
  /** Roots added for files outside every root (each reported to the user). */
  autoAdded: Root[];
  skipped: number;
}

/**
 * Sorts dropped or handed-over paths: folders become roots, Markdown files are
 * opened (their folder added as a root when no root holds them), anything else
 * is skipped. Roots added on the way count for the later paths of the same call.
 */
export async function planOpenPaths(paths: string[], roots: readonly Root[], host: OpenPathsHost): Promise<OpenPathsResult> {
  const result: OpenPathsResult = { roots: [...roots], files: [], autoAdded: [], skipped: 0 };
  if (paths.length === 0) return result;
  const addOnce = (root: Root) => {
    if (!result.roots.some((r) => r.path === root.path)) result.roots.push(root);
  };
  for (const item of await host.classify(paths)) {
    if (item.kind === "dir") {
      addOnce(await host.addRoot(item.path));
    } else if (item.kind === "markdown") {
      if (!isInsideAnyRoot(item.path, result.roots)) {
        const root = await host.addRoot(parentFolder(item.path));
        if (!result.roots.some((r) => r.path === root.path)) result.autoAdded.push(root);
        addOnce(root);
      }
      result.files.push(item.path);
    } else {
      result.skipped += 1;
    }
  }
  return result;
}
