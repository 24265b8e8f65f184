/**
 * The document view shows catalogue texts but must not import the workspace,
 * which owns the catalogue. Its owner hands in the lookup instead; any
 * `translate` that accepts these keys (or every key) fits.
 */
export type DocumentMessageKey =
  | "frontmatterLabel"
  | "alertNote"
  | "alertTip"
  | "alertImportant"
  | "alertWarning"
  | "alertCaution"
  | "mathError"
  | "imageBlocked"
  | "imageBlockedTitle"
  | "imageBroken"
  | "emptySrc"
  | "loadingDocument";

export type Translate = (key: DocumentMessageKey, params?: Record<string, string>) => string;
