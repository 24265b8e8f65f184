/**
 * The page's one way to the host. Commands go out over the `sorvel` message
 * handler, platform services over `sorvelPlatform`, and the host's events come
 * back through `window.__sorvelHost`. The wire format is described in
 * docs/architecture.md; nothing else in the UI touches `window.webkit`.
 */

// ─── Command table ───────────────────────────────────────────────────────────

/** A folder the user has added; `name` is what the sidebar shows. */
export interface Root {
  path: string;
  name: string;
}

export interface DirEntry {
  path: string;
  name: string;
}

/** One folder's children; `truncated` is set when the host stopped listing early. */
export interface DirListing {
  dirs: DirEntry[];
  files: DirEntry[];
  truncated: boolean;
}

/** A file whose name matched a search; `rel` is its path relative to `root`. */
export interface SearchMatch {
  path: string;
  rel: string;
  root: string;
}

export interface FindResult {
  matches: SearchMatch[];
  truncated: boolean;
  /** Folders the search could not enter. */
  skippedDirs: number;
}

export interface FileContent {
  path: string;
  content: string;
  size: number;
}

export type FileErrorCode = "unknown" | "notMarkdown" | "fileTooLarge" | "readFailed";

/**
 * Why `read_markdown_file` failed. `params` fills the placeholders of the
 * localised message; `message` is the host's own English text.
 */
export interface FileError {
  code: FileErrorCode;
  params: Record<string, string>;
  message: string;
}

export type PathKind = "markdown" | "dir" | "other" | "missing";

export interface PathClass {
  path: string;
  kind: PathKind;
}

/** Arguments of a command that takes none; sent as `{}`. */
type NoArgs = Record<string, never>;

/** Every command of the `sorvel` handler: what it takes and what it answers. */
export interface Commands {
  add_root: { args: { path: string }; result: Root };
  remove_root: { args: { path: string }; result: null };
  list_dir: { args: { path: string; hideEmpty: boolean }; result: DirListing };
  find_files: { args: { query: string }; result: FindResult };
  read_markdown_file: { args: { path: string }; result: FileContent };
  stat_file: { args: { path: string }; result: boolean };
  classify_paths: { args: { paths: string[] }; result: PathClass[] };
  watch_files: { args: { paths: string[] }; result: null };
  open_in_editor: { args: { path: string }; result: null };
  reveal_in_finder: { args: { path: string }; result: null };
  copy_path: { args: { path: string }; result: null };
  copy_text: { args: { text: string }; result: null };
  print_webview: { args: NoArgs; result: null };
  hide_main_window: { args: NoArgs; result: null };
  take_pending_open_paths: { args: NoArgs; result: string[] };
  load_settings: { args: NoArgs; result: string | null };
  load_session: { args: NoArgs; result: string | null };
  save_settings: { args: { data: string }; result: null };
  save_session: { args: { data: string }; result: null };
  set_menu_locale: { args: { locale: string }; result: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]["args"];
export type CommandResult<K extends CommandName> = Commands[K]["result"];

/** Calls whose arguments are all optional may leave out the `args` object. */
type ArgsParam<A> = {} extends A ? [args?: A] : [args: A];

// ─── Transport ───────────────────────────────────────────────────────────────

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface WebKitBridge {
  messageHandlers?: {
    sorvel?: MessageHandler;
    sorvelPlatform?: MessageHandler;
  };
}

declare global {
  interface Window {
    webkit?: WebKitBridge;
    __sorvelHost?: HostEventHook;
  }
}

type HandlerName = "sorvel" | "sorvelPlatform";

/** The host's reply, decoded: a value, or the error to reject with. */
type Outcome = { ok: true; value: unknown } | { ok: false; error: unknown };

/**
 * Decodes the envelope the host answers a call with. A reply that is not the
 * envelope becomes a string error naming the call, so callers see one kind of
 * failure for every transport fault.
 */
function decodeReply(cmd: string, reply: unknown): Outcome {
  const malformed = (why: string): Outcome => ({
    ok: false,
    error: `sorvel: malformed reply to ${cmd}: ${why}`,
  });
  if (typeof reply !== "string") return malformed(`expected JSON text, got ${typeof reply}`);
  let envelope: unknown;
  try {
    envelope = JSON.parse(reply);
  } catch {
    return malformed("not JSON");
  }
  if (typeof envelope !== "object" || envelope === null) return malformed("not an object");
  if ("ok" in envelope) {
    if (envelope.ok === true && "value" in envelope) return { ok: true, value: envelope.value };
    if (envelope.ok === false && "error" in envelope) return { ok: false, error: envelope.error };
  }
  return malformed("neither a value nor an error");
}

/** True when a rejection of `invoke` carries a FileError rather than a plain string. */
export function isFileError(error: unknown): error is FileError {
  return (
    typeof error === "object" &&
    error !== null &&
    typeof (error as FileError).code === "string" &&
    typeof (error as FileError).message === "string" &&
    typeof (error as FileError).params === "object" &&
    (error as FileError).params !== null
  );
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

async function send(handler: HandlerName, cmd: string, args: object): Promise<unknown> {
  const channel = window.webkit?.messageHandlers?.[handler];
  if (channel === undefined) {
    return Promise.reject(
      `sorvel: cannot run ${cmd}: the host bridge is missing (the page is not running inside Sorvel)`,
    );
  }
  let reply: unknown;
  try {
    reply = await channel.postMessage(JSON.stringify({ cmd, args }));
  } catch (error) {
    return Promise.reject(messageOf(error));
  }
  const outcome = decodeReply(cmd, reply);
  return outcome.ok ? outcome.value : Promise.reject(outcome.error);
}

/** Commands that take no arguments, which may be asked ahead. */
export type NoArgCommand = { [K in CommandName]: {} extends CommandArgs<K> ? K : never }[CommandName];

/** Answers asked for ahead of their caller, by command and arguments; each is handed out once. */
const askedAhead = new Map<string, Promise<unknown>>();
// Raised whenever what was asked ahead is forgotten, so that a question
// about to be asked on behalf of an answer from before is not asked.
let askedAheadEpoch = 0;

function aheadKey(cmd: string, args: object): string {
  return `${cmd}\0${JSON.stringify(args)}`;
}

function sendAhead(cmd: CommandName, args: object): Promise<unknown> {
  const key = aheadKey(cmd, args);
  const known = askedAhead.get(key);
  if (known) return known;
  const answer = send("sorvel", cmd, args);
  // A failure belongs to whoever takes the answer; untaken, it is not an error.
  answer.catch(() => undefined);
  askedAhead.set(key, answer);
  return answer;
}

/**
 * Sends commands that take no arguments now, before anyone asks: their
 * answers travel while the page is busy with its first render, and the
 * next {@link invoke} of each takes that answer, once. Later calls go to
 * the host as usual. Meant for the start-up's first questions, whose
 * answers nothing can change before they are used.
 *
 * Once the files named at launch are known (`take_pending_open_paths`), the
 * host is asked at once what they are (`classify_paths` with exactly that
 * list, the question the start-up asks next): classifying only reads, and
 * the answer then travels while the first frame is built instead of after.
 */
export function askAhead(commands: readonly NoArgCommand[]): void {
  for (const cmd of commands) {
    const answer = sendAhead(cmd, {});
    if (cmd !== "take_pending_open_paths") continue;
    const epoch = askedAheadEpoch;
    answer.then(
      (paths) => {
        if (epoch !== askedAheadEpoch || !Array.isArray(paths) || paths.length === 0) return;
        sendAhead("classify_paths", { paths });
      },
      () => undefined,
    );
  }
}

/**
 * Drops the answers asked ahead that nobody took (a start-up that stopped
 * early): a later call must not get an answer from start-up.
 */
export function forgetAskedAhead(): void {
  askedAhead.clear();
  askedAheadEpoch += 1;
}

/**
 * Runs one of the host's commands. Fulfils with the command's result; rejects
 * with the host's error unchanged: a string, or a {@link FileError} from
 * `read_markdown_file`. Transport faults reject with a string.
 */
export function invoke<K extends CommandName>(
  cmd: K,
  ...[args]: ArgsParam<CommandArgs<K>>
): Promise<CommandResult<K>> {
  if (askedAhead.size > 0) {
    const key = aheadKey(cmd, args ?? {});
    const ahead = askedAhead.get(key);
    if (ahead) {
      askedAhead.delete(key);
      return ahead as Promise<CommandResult<K>>;
    }
  }
  return send("sorvel", cmd, args ?? {}) as Promise<CommandResult<K>>;
}

// ─── Events ──────────────────────────────────────────────────────────────────

/** Pointer or window position in physical (device) pixels. */
export interface PhysicalPosition {
  x: number;
  y: number;
}

/** Window size in physical (device) pixels. */
export interface PhysicalSize {
  width: number;
  height: number;
}

/** Every event the host dispatches, with its payload. */
export interface EventPayloads {
  /** The id of the chosen menu item. */
  "sorvel://menu": string;
  "sorvel://always-on-top": boolean;
  /** The path of a watched file that changed. */
  "sorvel://file-changed": string;
  "sorvel://watch-error": string;
  "window://moved": PhysicalPosition;
  "window://resized": PhysicalSize;
  "drag://enter": { position: PhysicalPosition };
  "drag://over": { position: PhysicalPosition };
  "drag://drop": { paths: string[]; position: PhysicalPosition };
  "drag://leave": null;
  /** The back or forward mouse button, which the engine does not tell apart in its own events. */
  "mouse://history": "back" | "forward";
}

export type EventName = keyof EventPayloads;

/** Removes the listener it was returned for; calling it again does nothing. */
export type Unlisten = () => void;

/** What the host calls into: it evaluates `window.__sorvelHost.dispatch(name, payload)`. */
export interface HostEventHook {
  dispatch(name: string, payload: unknown): void;
  listen(name: string, handler: (payload: unknown) => void): Unlisten;
}

function reportListenerFailure(name: string, error: unknown): void {
  console.error(`[sorvel] a listener of ${name} failed:`, error);
}

/**
 * Creates the event hub behind `window.__sorvelHost`. A listener that throws
 * (or whose promise rejects) is reported and the others still run; a listener
 * removed by an earlier one during the same dispatch is not called.
 */
export function createEventHub(): HostEventHook {
  const listeners = new Map<string, Set<{ handler: (payload: unknown) => void }>>();
  return {
    dispatch(name, payload) {
      const entries = listeners.get(name);
      if (entries === undefined) return;
      for (const entry of [...entries]) {
        if (!entries.has(entry)) continue;
        try {
          const result: unknown = entry.handler(payload);
          if (result instanceof Promise) {
            result.catch((error: unknown) => reportListenerFailure(name, error));
          }
        } catch (error) {
          reportListenerFailure(name, error);
        }
      }
    },
    listen(name, handler) {
      let entries = listeners.get(name);
      if (entries === undefined) {
        entries = new Set();
        listeners.set(name, entries);
      }
      // A fresh entry per call, so the same function registered twice is
      // removed once per unlisten, not all at once.
      const entry = { handler };
      entries.add(entry);
      return () => entries.delete(entry);
    },
  };
}

/**
 * Installs `window.__sorvelHost` unless it is already there, and returns it.
 * Events the host sends before this runs are lost, so the bootstrap calls it
 * first thing.
 */
export function installEventHook(target: Window = window): HostEventHook {
  target.__sorvelHost ??= createEventHub();
  return target.__sorvelHost;
}

/** Calls `handler` with the payload of every `name` event until the returned function is called. */
export function listen<K extends EventName>(
  name: K,
  handler: (payload: EventPayloads[K]) => void,
): Unlisten {
  return installEventHook().listen(name, handler as (payload: unknown) => void);
}

// ─── Platform services ───────────────────────────────────────────────────────

export type Theme = "light" | "dark";

interface PlatformServices {
  "app.name": { args: NoArgs; result: string };
  "app.version": { args: NoArgs; result: string };
  "app.website": { args: NoArgs; result: string };
  "app.theme": { args: NoArgs; result: Theme };
  "app.setTheme": { args: { theme: Theme | null }; result: null };
  "window.outerPosition": { args: NoArgs; result: PhysicalPosition };
  "window.innerSize": { args: NoArgs; result: PhysicalSize };
  "window.isFullscreen": { args: NoArgs; result: boolean };
  "window.isMaximized": { args: NoArgs; result: boolean };
  "dialog.chooseFolder": { args: { title?: string }; result: string | null };
  "opener.openUrl": { args: { url: string }; result: null };
}

function platform<K extends keyof PlatformServices>(
  cmd: K,
  ...[args]: ArgsParam<PlatformServices[K]["args"]>
): Promise<PlatformServices[K]["result"]> {
  return send("sorvelPlatform", cmd, args ?? {}) as Promise<PlatformServices[K]["result"]>;
}

/** The main window. Positions and sizes are physical pixels. */
export const appWindow = {
  outerPosition: (): Promise<PhysicalPosition> => platform("window.outerPosition"),
  innerSize: (): Promise<PhysicalSize> => platform("window.innerSize"),
  isFullscreen: (): Promise<boolean> => platform("window.isFullscreen"),
  isMaximized: (): Promise<boolean> => platform("window.isMaximized"),
  onMoved: (handler: (position: PhysicalPosition) => void): Unlisten =>
    listen("window://moved", handler),
  onResized: (handler: (size: PhysicalSize) => void): Unlisten =>
    listen("window://resized", handler),
};

/** The application as a whole. */
export const app = {
  getName: (): Promise<string> => platform("app.name"),
  getVersion: (): Promise<string> => platform("app.version"),
  /** The product website's address, a setting of the build. */
  getWebsite: (): Promise<string> => platform("app.website"),
  /** What `prefers-color-scheme` reports now. */
  getTheme: (): Promise<Theme> => platform("app.theme"),
  /** Forces a colour scheme on the window; null follows the system again. */
  setTheme: (theme: Theme | null): Promise<null> => platform("app.setTheme", { theme }),
};

/** Asks the user for a folder; null when the dialog was cancelled. */
export function chooseFolder(title?: string): Promise<string | null> {
  return platform("dialog.chooseFolder", title === undefined ? {} : { title });
}

/** Opens an http, https, mailto or tel address with the desktop's default handler. */
export function openUrl(url: string): Promise<null> {
  return platform("opener.openUrl", { url });
}

/** A file drag over the window, as the host reports it. */
export type DragDropEvent =
  | { type: "enter" | "over"; position: PhysicalPosition }
  | { type: "drop"; paths: string[]; position: PhysicalPosition }
  | { type: "leave" };

/** Calls `handler` for every stage of a file drag over the window. */
export function onDragDrop(handler: (event: DragDropEvent) => void): Unlisten {
  const unlisteners = [
    listen("drag://enter", ({ position }) => handler({ type: "enter", position })),
    listen("drag://over", ({ position }) => handler({ type: "over", position })),
    listen("drag://drop", ({ paths, position }) => handler({ type: "drop", paths, position })),
    listen("drag://leave", () => handler({ type: "leave" })),
  ];
  return () => unlisteners.forEach((unlisten) => unlisten());
}

// ─── Opening links outside the app ───────────────────────────────────────────

/** The facts about a click that decide whether a link opens outside the app. */
export interface LinkClick {
  button: number;
  altKey: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  defaultPrevented: boolean;
  /** The nearest enclosing `a` element's attributes, or null when there is none. */
  link: { href: string | null; target: string | null } | null;
}

const EXTERNAL_SCHEMES = new Set(["http:", "https:", "mailto:", "tel:"]);

/**
 * The address to hand to the desktop for this click, or null to leave the
 * click to the page. Only a plain primary click that asks for a new window
 * (target="_blank", Ctrl or Shift) on a web, mail or phone link qualifies:
 * the web view never opens windows itself, so without this such links do nothing.
 */
export function externalUrlForClick(click: LinkClick, baseUrl: string): string | null {
  if (click.button !== 0 || click.altKey || click.metaKey || click.defaultPrevented) return null;
  const { link } = click;
  if (link === null || link.href === null) return null;
  const wantsNewWindow =
    link.target?.toLowerCase() === "_blank" || click.ctrlKey || click.shiftKey;
  if (!wantsNewWindow) return null;
  let url: URL;
  try {
    url = new URL(link.href, baseUrl);
  } catch {
    return null;
  }
  return EXTERNAL_SCHEMES.has(url.protocol) ? url.href : null;
}

function readLinkClick(event: MouseEvent): LinkClick {
  const target = event.target;
  const start =
    target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  const anchor = start?.closest("a") ?? null;
  return {
    button: event.button,
    altKey: event.altKey,
    metaKey: event.metaKey,
    ctrlKey: event.ctrlKey,
    shiftKey: event.shiftKey,
    defaultPrevented: event.defaultPrevented,
    link: anchor && {
      href: anchor.getAttribute("href"),
      target: anchor.getAttribute("target"),
    },
  };
}

/**
 * Sends qualifying link clicks (see {@link externalUrlForClick}) to the
 * desktop. Listens in the bubble phase on the window so the page's own click
 * handlers run first and can claim a click with preventDefault. Returns a
 * function that removes the hook.
 */
export function installOpenerHook(target: Window = window): () => void {
  const onClick = (event: MouseEvent): void => {
    const url = externalUrlForClick(readLinkClick(event), target.document.baseURI);
    if (url === null) return;
    event.preventDefault();
    openUrl(url).catch((error: unknown) => {
      console.error(`[sorvel] could not open ${url}:`, error);
    });
  };
  target.addEventListener("click", onClick);
  return () => target.removeEventListener("click", onClick);
}
