import { resolveInScope } from "./paths";
import type { Translate } from "./translate";

/**
 * The URL under which the page may load a file's bytes: the host's local-file
 * scheme, which serves only regular files inside the added folders. Each
 * component is percent-encoded on its own so that "#", "?" and "%" in names
 * reach the host as part of the path.
 */
export function localFileUrl(path: string): string {
  const rooted = path.startsWith("/") ? path : `/${path}`;
  return `sorvel-asset://localhost${rooted.split("/").map(encodeURIComponent).join("/")}`;
}

function blockedMarker(img: HTMLImageElement, src: string, translate: Translate): HTMLSpanElement {
  const marker = img.ownerDocument.createElement("span");
  marker.className = "sorvel-blocked-img";
  marker.title = translate("imageBlockedTitle");
  marker.textContent = translate("imageBlocked", { src: src === "" ? translate("emptySrc") : src });
  return marker;
}

/**
 * Lets a rendered document load only images inside the added folders. Data
 * URLs stay as they are; a source with a scheme, an absolute one or one that
 * leads outside every root becomes the blocked marker; the rest load through
 * the host's local-file scheme and are marked in place when they fail.
 * Texts come from `translate` in the language active at render time.
 * Run it on the detached fragment, before the images can start to load.
 */
export function rewriteImages(
  documentElement: ParentNode,
  filePath: string,
  roots: readonly string[],
  translate: Translate,
): void {
  for (const img of Array.from(documentElement.querySelectorAll("img"))) {
    const src = img.getAttribute("src") ?? "";
    if (src.startsWith("data:")) continue;
    // resolveInScope refuses sources with a scheme and absolute ones as well.
    const resolved = resolveInScope(filePath, src, roots);
    if (resolved === null) {
      img.replaceWith(blockedMarker(img, src, translate));
      continue;
    }
    const brokenAlt = translate("imageBroken", { src });
    // Attached before the source changes, so no failure can slip past it.
    img.addEventListener("error", () => {
      img.classList.add("sorvel-broken-img");
      img.alt = brokenAlt;
    });
    img.src = localFileUrl(resolved);
  }
}
