import {
  ArrowLeft,
  ArrowRight,
  Check,
  Copy,
  FileDown,
  FolderOpen,
  ListTree,
  PanelLeft,
  PanelRightOpen,
  Pencil,
  RotateCw,
  X,
} from "lucide-react";
import { type ReactNode, useEffect, useRef, useState } from "react";

import type { HeaderDisplay } from "../../document/paths";
import type { Translate } from "../i18n";
import type { PaneId } from "../frame/workspace";

import "./panes.css";

/** How long a successful copy shows its check mark. */
export const COPY_FEEDBACK_MS = 1200;

/** Keeps a path's characters in their order inside a right-to-left box. */
const isolate = (text: string) => `\u2066${text}\u2069`;

export interface PaneToolbarProps {
  pane: PaneId;
  path: string;
  display: HeaderDisplay | null;
  reloadedAt: string | null;
  /** The path is emphasised: this pane takes commands while two are open. */
  focusedMark: boolean;
  canBack: boolean;
  canForward: boolean;
  outlineAvailable: boolean;
  outlineOpen: boolean;
  translate: Translate;
  onToggleSidebar?(): void;
  onBack(): void;
  onForward(): void;
  onReload(): void;
  /** Answers true when the path reached the clipboard. */
  onCopyPath(): Promise<boolean>;
  /** Answers true when text reached the clipboard, false when there was nothing or it failed. */
  onCopyMarkdown(): Promise<boolean>;
  onReveal(): void;
  onOpenInEditor(): void;
  onOpenRight?(): void;
  onToggleOutline(): void;
  onClose?(): void;
}

type CopyTool = "path" | "markdown";

/** One check mark per toolbar; each success restarts its time. */
function useCopyFeedback(): [CopyTool | null, (tool: CopyTool) => void] {
  const [shown, setShown] = useState<{ tool: CopyTool; n: number } | null>(null);
  const count = useRef(0);
  useEffect(() => {
    if (shown === null) return;
    const timer = setTimeout(() => setShown(null), COPY_FEEDBACK_MS);
    return () => clearTimeout(timer);
  }, [shown]);
  return [shown?.tool ?? null, (tool) => setShown({ tool, n: ++count.current })];
}

function ToolButton(props: {
  title: string;
  onClick(): void;
  disabled?: boolean;
  pressed?: boolean;
  className?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`tool${props.className ? ` ${props.className}` : ""}`}
      title={props.title}
      aria-label={props.title}
      aria-pressed={props.pressed}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

/** A pane's header: where the file lives, when it last reloaded, and what can be done with it. */
export function PaneToolbar(props: PaneToolbarProps) {
  const t = props.translate;
  const [copied, flash] = useCopyFeedback();
  const copy = (tool: CopyTool, run: () => Promise<boolean>) => () => {
    void run().then((ok) => {
      if (ok) flash(tool);
    });
  };
  const icon = 16;
  return (
    <header className={`pane-toolbar pane-toolbar-${props.pane}${props.focusedMark ? " focused" : ""}`}>
      <div className="pane-toolbar-row">
        <span className="pane-title" title={props.path}>
          {props.display ? (
            <>
              <span className="pane-root">{props.display.rootLabel}/</span>
              <span className="pane-rel">{isolate(props.display.rel)}</span>
            </>
          ) : (
            <span className="pane-rel">{isolate(props.path)}</span>
          )}
        </span>
        {props.reloadedAt && <span className="pane-reloaded">{t("reloadedAt", { time: props.reloadedAt })}</span>}
        {props.onClose && (
          <ToolButton title={t("closeRightPane")} onClick={props.onClose} className="pane-close">
            <X size={icon} aria-hidden />
          </ToolButton>
        )}
      </div>
      <div className="pane-toolbar-row pane-tools">
        {props.onToggleSidebar && (
          <>
            <ToolButton title={t("toggleSidebar")} onClick={props.onToggleSidebar}>
              <PanelLeft size={icon} aria-hidden />
            </ToolButton>
            <span className="tool-separator" />
          </>
        )}
        <ToolButton title={t("back")} onClick={props.onBack} disabled={!props.canBack}>
          <ArrowLeft size={icon} aria-hidden />
        </ToolButton>
        <ToolButton title={t("forward")} onClick={props.onForward} disabled={!props.canForward}>
          <ArrowRight size={icon} aria-hidden />
        </ToolButton>
        <ToolButton title={t("reloadTitle")} onClick={props.onReload}>
          <RotateCw size={icon} aria-hidden />
        </ToolButton>
        <span className="tool-separator" />
        <ToolButton title={t("copyPath")} onClick={copy("path", props.onCopyPath)} className={copied === "path" ? "copied" : ""}>
          {copied === "path" ? <Check size={icon} aria-hidden /> : <Copy size={icon} aria-hidden />}
        </ToolButton>
        <ToolButton
          title={t("copyMarkdown")}
          onClick={copy("markdown", props.onCopyMarkdown)}
          className={copied === "markdown" ? "copied" : ""}
        >
          {copied === "markdown" ? <Check size={icon} aria-hidden /> : <FileDown size={icon} aria-hidden />}
        </ToolButton>
        <ToolButton title={t("revealInFinder")} onClick={props.onReveal}>
          <FolderOpen size={icon} aria-hidden />
        </ToolButton>
        <ToolButton title={t("openInEditor")} onClick={props.onOpenInEditor}>
          <Pencil size={icon} aria-hidden />
        </ToolButton>
        <span className="tool-spacer" />
        {props.onOpenRight && (
          <ToolButton title={t("openRightTitle")} onClick={props.onOpenRight}>
            <PanelRightOpen size={icon} aria-hidden />
          </ToolButton>
        )}
        <ToolButton
          title={t("outlineToggle")}
          onClick={props.onToggleOutline}
          disabled={!props.outlineAvailable}
          pressed={props.outlineOpen}
        >
          <ListTree size={icon} aria-hidden />
        </ToolButton>
      </div>
    </header>
  );
}

/** The header of an empty main pane: only the sidebar tool. */
export function EmptyPaneHeader(props: { translate: Translate; onToggleSidebar(): void }) {
  return (
    <header className="pane-toolbar pane-toolbar-empty">
      <div className="pane-toolbar-row pane-tools">
        <ToolButton title={props.translate("toggleSidebar")} onClick={props.onToggleSidebar}>
          <PanelLeft size={16} aria-hidden />
        </ToolButton>
      </div>
    </header>
  );
}
