import type { DocumentMessageKey, Translate } from "./translate";

const english: Record<DocumentMessageKey, string> = {
  frontmatterLabel: "Front matter",
  alertNote: "Note",
  alertTip: "Tip",
  alertImportant: "Important",
  alertWarning: "Warning",
  alertCaution: "Caution",
  mathError: "Math error: {error}",
  imageBlocked: "🚫 Image blocked: {src}",
  imageBlockedTitle: "External or out-of-scope images are not loaded (read-only scope)",
  imageBroken: "⚠️ Cannot load image: {src}",
  emptySrc: "(empty src)",
  loadingDocument: "Opening…",
};

/** A stand-in for the workspace's catalogue lookup, with its placeholder rule. */
export const translate: Translate = (key, params = {}) => {
  let text = english[key];
  for (const [name, value] of Object.entries(params)) {
    const at = text.indexOf(`{${name}}`);
    if (at >= 0) text = text.slice(0, at) + value + text.slice(at + name.length + 2);
  }
  return text;
};
