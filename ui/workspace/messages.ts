/**
 * Every text the page shows, in English and Japanese. Texts are exact, down to
 * leading spaces, typographic quotes and full-width punctuation; placeholders
 * are names in braces ("{path}") that `translate` fills. The native menu's
 * labels are not here: the host keeps its own tables for them.
 */

/**
 * The English texts. This map is complete and is the fallback for any key
 * another language lacks; its keys define `MessageKey`.
 */
export const en = {
  // Sidebar: the open-files list and the folder tree.
  openFilesHeading: "Open Files",
  previewSlotEmpty: "(click a file to preview)",
  missingFileTitle: "{path} (deleted or renamed externally)",
  previewFileTitle: "{path} (preview — double-click to keep open)",
  closeOpenTitle: "Remove from list (does not touch the file)",
  sectionToggle: "Show / hide this section",
  sortByName: "Sort by name (one-time; drag rows to reorder manually)",
  treeHeading: "Tree",
  refreshTree: "Refresh folders (re-scan expanded folders)",
  expandAll: "Expand all folders",
  collapseAll: "Collapse all folders",
  expandTruncated: "Too many folders — expanded only part of the tree",
  addFolderTitle: "Add a folder",
  filterPlaceholder: "Filter by file name",
  treeEmpty: "Add a folder containing Markdown with “+”",
  matchCount: "{count} matches",
  truncatedSuffix: " (truncated at limit)",
  dirTruncated: "(some entries omitted)",
  dirEmpty: "(no Markdown)",
  removeRootTitle: "Remove this root from the list (does not touch files)",
  treeFileTitle: "{path} (click: preview / double-click: keep open / middle-click: right pane)",
  versionLabel: "v{version}",
  openSettings: "Settings",

  // Pane toolbars and splitters.
  reloadedAt: "↻ reloaded {time}",
  toggleSidebar: "Show / hide the sidebar (Cmd+B)",
  back: "Back (Cmd+[)",
  forward: "Forward (Cmd+])",
  reloadTitle: "Reload",
  copyPath: "Copy Path",
  copyMarkdown: "Copy as Markdown (whole file)",
  revealInFinder: "Reveal in Finder",
  revealInFinderWin: "Reveal in File Explorer",
  openInEditor: "Open in Editor",
  openRightTitle: "Show this file in the right pane, side by side",
  outlineToggle: "Toggle heading outline",
  closeRightPane: "Close the right pane",
  splitterTitle: "Drag to resize (double-click: 50/50)",

  // Empty-window placeholder, context menus, drag and drop, notices.
  tagline: "A read-only viewer for AI-written Markdown, on the porch beside your terminal.",
  placeholderTree: "Click a file in the tree to preview it. Double-click to keep it open.",
  addFolder: "Add Folder…",
  dropHint: "Drop Markdown files or folders to open",
  openRight: "Open in Right Pane",
  menuKeepOpen: "Keep Open",
  menuCloseFromList: "Remove from List",
  menuRemoveRoot: "Remove Root from List",
  openInBrowser: "Open in Browser",
  copyUrl: "Copy URL",
  urlCopied: "URL copied",
  pathCopied: "Path copied",
  markdownCopied: "Copied as Markdown",
  copyFailed: "Could not copy",
  printFailed: "Could not open the print panel",
  openUrlFailed: "Could not open the URL",
  restoreRootFailed: "Could not restore folder: {error}",
  reloadFailed: "Reload failed (the file may have been deleted or moved): {error}",
  watchError: "Watch error: {error}",
  autoAddedRoot: "Added the parent folder to the list: {path}",
  dropSkipped: "Skipped {count} non-Markdown item(s)",

  // Settings dialog.
  settingsTitle: "Settings",
  settingsClose: "Close (Esc)",
  settingsLanguage: "Language",
  settingsTheme: "Appearance",
  settingsThemeLight: "Light",
  settingsThemeDark: "Dark",
  settingsThemeAuto: "Auto",
  settingsHideEmptyDirs: "Hide folders without Markdown",
  settingsHideEmptyDirsNote: "Folders that contain no Markdown anywhere are hidden from the tree.",
  settingsFullWidthBody: "Full-width body",
  settingsFullWidthBodyNote:
    "Let the document body fill the pane width instead of capping the line length.",
  settingsSaveSession: "Save and restore the session",
  settingsSaveSessionNote:
    "Remembers folders, open files and scroll positions across launches. Turning this off stops saving and restoring them; app settings are kept, and the saved session file is not deleted.",
  settingsAboutTitle: "About Sorvel",
  settingsAboutCredits: "Icons: Lucide (ISC)",

  // Document view: rendering, find, outline, diagrams, links and images.
  plainFallbackNotice: "Large file — showing plain text (GFM-style rendering skipped)",
  frontmatterLabel: "Front matter",
  copyCodeBlock: "Copy code",
  zoomFigure: "Zoom diagram",
  lightboxZoomIn: "Zoom in",
  lightboxZoomOut: "Zoom out",
  lightboxActualSize: "Actual size",
  lightboxFit: "Fit",
  lightboxClose: "Close (Esc)",
  mermaidError: "Mermaid render error: {error}",
  mermaidTruncated: "Too many diagrams — rendered the first {count} only",
  searchPlaceholder: "Find in file",
  searchNoHits: "0 hits",
  searchPrev: "Previous (Shift+Enter)",
  searchNext: "Next (Enter)",
  searchClose: "Close (Esc)",
  outlineTitle: "Outline",
  linkBlocked: "Link blocked (outside the added folders or unsupported)",
  nonMarkdownLink: "This links to a non-Markdown file (open it in an external editor)",
  imageBlocked: "🚫 Image blocked: {src}",
  imageBlockedTitle: "External or out-of-scope images are not loaded (read-only scope)",
  imageBroken: "⚠️ Cannot load image: {src}",
  emptySrc: "(empty src)",

  // Why a file could not be read, one text per FileError code (see errorMessage).
  "hostError.fileTooLarge":
    "The file is too large to display ({sizeMb} MB, limit {maxMb} MB). Open it in an external editor.",
  "hostError.notMarkdown": "Only Markdown files can be displayed",
  "hostError.readFailed": "Failed to read the file: {detail}",
} as const;

/** A catalogue key; a misspelt key is a type error wherever a text is asked for. */
export type MessageKey = keyof typeof en;

/**
 * The Japanese texts. Typed as a full record so that a key added to English
 * and forgotten here fails the type check instead of silently falling back.
 */
export const ja: Readonly<Record<MessageKey, string>> = {
  // Sidebar: the open-files list and the folder tree.
  openFilesHeading: "開いているファイル",
  previewSlotEmpty: "（クリックでプレビュー）",
  missingFileTitle: "{path}（外部で削除/リネームされました）",
  previewFileTitle: "{path}（プレビュー — ダブルクリックで固定）",
  closeOpenTitle: "一覧から閉じる（ファイルには何もしません）",
  sectionToggle: "このセクションを表示/非表示",
  sortByName: "名前順に並べ替え（一回限り。行のドラッグで手動並び替え）",
  treeHeading: "ツリー",
  refreshTree: "フォルダを再読込（展開中のフォルダを再走査）",
  expandAll: "全て展開",
  collapseAll: "全て収縮",
  expandTruncated: "フォルダが多いため一部のみ展開しました",
  addFolderTitle: "フォルダを追加",
  filterPlaceholder: "ファイル名で絞り込み",
  treeEmpty: "「＋」で Markdown のあるフォルダを追加してください",
  matchCount: "{count} 件",
  truncatedSuffix: "（上限で打ち切り）",
  dirTruncated: "（件数上限で省略）",
  dirEmpty: "（Markdown なし）",
  removeRootTitle: "このルートを一覧から外す（ファイルには何もしません）",
  treeFileTitle: "{path}（クリック: プレビュー / ダブルクリック: 固定 / 中クリック: 右ペイン）",
  versionLabel: "v{version}",
  openSettings: "設定",

  // Pane toolbars and splitters.
  reloadedAt: "↻ {time} 更新",
  toggleSidebar: "サイドバーを表示/非表示 (Cmd+B)",
  back: "戻る (Cmd+[)",
  forward: "進む (Cmd+])",
  reloadTitle: "手動リロード",
  copyPath: "パスをコピー",
  copyMarkdown: "Markdownとしてコピー（ファイル全体）",
  revealInFinder: "Finderで表示",
  revealInFinderWin: "エクスプローラーで表示",
  openInEditor: "外部エディタで開く",
  openRightTitle: "このファイルを右ペインに並べて表示",
  outlineToggle: "見出し一覧を表示/非表示",
  closeRightPane: "右ペインを閉じる",
  splitterTitle: "ドラッグで幅調整（ダブルクリックで50/50）",

  // Empty-window placeholder, context menus, drag and drop, notices.
  tagline: "AIが書いた Markdown を、ソルベルで眺める read-only ビューア。",
  placeholderTree: "左のツリーはクリックでプレビュー、ダブルクリックで固定します。",
  addFolder: "フォルダを追加…",
  dropHint: "Markdown ファイル / フォルダをドロップで開く",
  openRight: "右ペインに表示",
  menuKeepOpen: "固定して開く",
  menuCloseFromList: "一覧から閉じる",
  menuRemoveRoot: "ルートを一覧から外す",
  openInBrowser: "ブラウザで開く",
  copyUrl: "URLをコピー",
  urlCopied: "URLをコピーしました",
  pathCopied: "パスをコピーしました",
  markdownCopied: "Markdownとしてコピーしました",
  copyFailed: "コピーできませんでした",
  printFailed: "プリントパネルを開けませんでした",
  openUrlFailed: "外部URLを開けませんでした",
  restoreRootFailed: "フォルダを復元できません: {error}",
  reloadFailed: "再読込に失敗（削除/移動された可能性）: {error}",
  watchError: "監視エラー: {error}",
  autoAddedRoot: "親フォルダを一覧に追加しました: {path}",
  dropSkipped: "Markdown 以外の {count} 件はスキップしました",

  // Settings dialog.
  settingsTitle: "設定",
  settingsClose: "閉じる (Esc)",
  settingsLanguage: "言語",
  settingsTheme: "外観",
  settingsThemeLight: "ライト",
  settingsThemeDark: "ダーク",
  settingsThemeAuto: "オート",
  settingsHideEmptyDirs: "Markdown の無いフォルダを隠す",
  settingsHideEmptyDirsNote: "配下のどこにも Markdown が無いフォルダをツリーに表示しません。",
  settingsFullWidthBody: "本文を全幅表示",
  settingsFullWidthBodyNote: "本文の行長制限を外し、ペインの幅いっぱいに表示します。",
  settingsSaveSession: "セッションを保存・復元する",
  settingsSaveSessionNote:
    "フォルダ・開いているファイル・スクロール位置を次回起動時に復元します。オフにすると保存と復元を停止します（アプリ設定は保存され続け、保存済みセッションも消えません）。",
  settingsAboutTitle: "Sorvel について",
  settingsAboutCredits: "アイコン: Lucide (ISC)",

  // Document view: rendering, find, outline, diagrams, links and images.
  plainFallbackNotice: "巨大ファイルのためプレーンテキスト表示です（GFM風レンダリングは省略）",
  frontmatterLabel: "フロントマター",
  copyCodeBlock: "コードをコピー",
  zoomFigure: "図を拡大表示",
  lightboxZoomIn: "拡大",
  lightboxZoomOut: "縮小",
  lightboxActualSize: "実寸",
  lightboxFit: "全体",
  lightboxClose: "閉じる (Esc)",
  mermaidError: "Mermaid の描画に失敗: {error}",
  mermaidTruncated: "図が多いため先頭 {count} 個のみ描画しました",
  searchPlaceholder: "ファイル内検索",
  searchNoHits: "0件",
  searchPrev: "前へ (Shift+Enter)",
  searchNext: "次へ (Enter)",
  searchClose: "閉じる (Esc)",
  outlineTitle: "見出し",
  linkBlocked: "追加フォルダ外・非対応のリンクのためブロックしました",
  nonMarkdownLink: "Markdown 以外のファイルへのリンクです（外部エディタ等で開いてください）",
  imageBlocked: "🚫 画像をブロック: {src}",
  imageBlockedTitle: "追加フォルダ外・外部URLの画像は読み込みません（read-only スコープ）",
  imageBroken: "⚠️ 画像を読み込めません: {src}",
  emptySrc: "（空のsrc）",

  // Why a file could not be read, one text per FileError code (see errorMessage).
  "hostError.fileTooLarge": "ファイルが大きすぎて表示できません（{sizeMb} MB、上限 {maxMb} MB）。外部エディタで開いてください。",
  "hostError.notMarkdown": "Markdown ファイル以外は表示できません",
  "hostError.readFailed": "ファイルを読み込めませんでした: {detail}",
};
