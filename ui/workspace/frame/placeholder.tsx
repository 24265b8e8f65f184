import { FolderPlus, Settings } from "lucide-react";
import { useLayoutEffect } from "react";

import type { Translate } from "../i18n";

/** What an empty main pane shows: the name, the tagline and the two ways to begin. */
export function Placeholder(props: { translate: Translate; hasRoots: boolean; onAddFolder(): void; onOpenSettings(): void }) {
  const t = props.translate;
  // The start-up benchmarks and tests see from this when it reached the screen.
  useLayoutEffect(() => void performance.mark("sorvel:placeholder-shown"), []);
  return (
    <div className="placeholder">
      <h1 className="placeholder-title">Sorvel ソルベル</h1>
      <p className="placeholder-tagline">{t("tagline")}</p>
      {props.hasRoots && <p className="placeholder-hint">{t("placeholderTree")}</p>}
      <div className="placeholder-actions">
        <button type="button" className="button button-primary" onClick={props.onAddFolder}>
          <FolderPlus size={16} aria-hidden />
          {t("addFolder")}
        </button>
        <button type="button" className="button button-secondary" onClick={props.onOpenSettings}>
          <Settings size={16} aria-hidden />
          {t("openSettings")}
        </button>
      </div>
    </div>
  );
}
