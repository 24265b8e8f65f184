import { forwardRef } from "react";

import { type FileContent, type Root, invoke, openUrl } from "../../host";
import { MarkdownPane } from "../../document/markdown-pane";
import { PendingIndicator } from "../../document/pending-indicator";
import type { LinkMenuRequest } from "../../document/link-actions";
import { headerDisplay } from "../../document/paths";
import { errorMessage, type Translate } from "../i18n";
import type { PaneId, Workspace, WorkspaceState } from "../frame/workspace";
import { canGoBack, canGoForward } from "./history";
import { PaneToolbar } from "./pane-toolbar";

export interface PaneViewProps {
  pane: PaneId;
  document: FileContent;
  state: WorkspaceState;
  workspace: Workspace;
  rootPaths: readonly string[];
  roots: readonly Root[];
  themeTick: number;
  translate: Translate;
  style?: React.CSSProperties;
  onToggleSidebar?(): void;
  onLinkMenu(pane: PaneId, request: LinkMenuRequest, point: { x: number; y: number }): void;
  onZoomFigure(svg: string): void;
  /** While another file's text is read for this pane: the wait mark's label. */
  pending?: string | null;
}

/** One pane: its toolbar over its document. A press anywhere inside focuses it. */
export const PaneView = forwardRef<HTMLElement, PaneViewProps>(function PaneView(props, ref) {
  const { pane, document: doc, state, workspace: ws, translate: t } = props;
  const fail = (error: unknown) => ws.notify("error", errorMessage(error));
  const isRight = pane === "right";
  const open = (path: string) => void (isRight ? ws.openInRight(path) : ws.openInMain(path, "preview"));
  const pin = (path: string) => void (isRight ? ws.openInRight(path) : ws.openInMain(path, "pin"));
  const focused = isRight ? state.focused === "right" : state.focused === "main" || state.right === null;
  const copy = async (run: () => Promise<unknown>) => {
    try {
      await run();
      return true;
    } catch (error) {
      fail(error);
      return false;
    }
  };

  return (
    <section
      ref={ref}
      className={`pane pane-${pane}`}
      style={props.style}
      data-pane={pane}
      onMouseDownCapture={() => ws.focusPane(pane)}
    >
      <PaneToolbar
        pane={pane}
        path={doc.path}
        display={headerDisplay(doc.path, props.roots)}
        reloadedAt={state.reloadedAt[pane]}
        focusedMark={state.right !== null && state.focused === pane}
        canBack={canGoBack(state.history[pane])}
        canForward={canGoForward(state.history[pane])}
        outlineAvailable={state.outlineAvailable[pane]}
        outlineOpen={state.outlineOpen[pane] && state.outlineAvailable[pane]}
        translate={t}
        onToggleSidebar={props.onToggleSidebar}
        onBack={() => void ws.navigateHistory(pane, -1)}
        onForward={() => void ws.navigateHistory(pane, 1)}
        onReload={() => void (isRight ? ws.openInRight(doc.path) : ws.openInMain(doc.path, "show"))}
        onCopyPath={() => copy(() => invoke("copy_path", { path: doc.path }))}
        onCopyMarkdown={async () => doc.content !== "" && copy(() => invoke("copy_text", { text: doc.content }))}
        onReveal={() => void invoke("reveal_in_finder", { path: doc.path }).catch(fail)}
        onOpenInEditor={() => void invoke("open_in_editor", { path: doc.path }).catch(fail)}
        onOpenRight={isRight ? undefined : () => void ws.openInRight(doc.path)}
        onToggleOutline={() =>
          ws.update((s) => ({ outlineOpen: { ...s.outlineOpen, [pane]: !s.outlineOpen[pane] } }))
        }
        onClose={isRight ? () => ws.closeRightPane() : undefined}
      />
      <MarkdownPane
        filePath={doc.path}
        content={doc.content}
        themeTick={props.themeTick}
        roots={props.rootPaths}
        translate={t}
        scrollPos={ws.scrollPosFor(pane, doc.path)}
        onScrollPos={(pos) => ws.reportScroll(pane, doc.path, pos)}
        onOpenMarkdown={open}
        onPinMarkdown={pin}
        onOpenInRightPane={(path) => void ws.openInRight(path)}
        onLinkMenu={(request, point) => props.onLinkMenu(pane, request, point)}
        onNotice={(message) => ws.notify("info", message)}
        focused={focused}
        outlineOpen={state.outlineOpen[pane] && state.outlineAvailable[pane]}
        onOutlineOpenChange={(value) => ws.update((s) => ({ outlineOpen: { ...s.outlineOpen, [pane]: value } }))}
        onOutlineAvailable={(value) =>
          ws.update((s) =>
            s.outlineAvailable[pane] === value ? {} : { outlineAvailable: { ...s.outlineAvailable, [pane]: value } },
          )
        }
        openUrl={openUrl}
        onCopyText={(text) => invoke("copy_text", { text }).then(() => undefined)}
        onZoomFigure={props.onZoomFigure}
      />
      {props.pending != null && <PendingIndicator key={state.reading[pane]} label={props.pending} />}
    </section>
  );
});
