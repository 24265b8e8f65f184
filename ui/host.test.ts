import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  app,
  appWindow,
  askAhead,
  forgetAskedAhead,
  chooseFolder,
  createEventHub,
  externalUrlForClick,
  installEventHook,
  installOpenerHook,
  invoke,
  isFileError,
  listen,
  onDragDrop,
  openUrl,
  type DragDropEvent,
  type LinkClick,
} from "./host";

type PostMessage = (message: string) => Promise<unknown>;

/** Stands in for WebKit's script message handlers; the real channel is covered end to end. */
function fakeBridge(handlers: { sorvel?: PostMessage; sorvelPlatform?: PostMessage }) {
  const sorvel = vi.fn(handlers.sorvel ?? (async () => '{"ok":true,"value":null}'));
  const sorvelPlatform = vi.fn(handlers.sorvelPlatform ?? (async () => '{"ok":true,"value":null}'));
  window.webkit = {
    messageHandlers: {
      sorvel: { postMessage: sorvel },
      sorvelPlatform: { postMessage: sorvelPlatform },
    },
  };
  return { sorvel, sorvelPlatform };
}

afterEach(() => {
  delete window.webkit;
  delete window.__sorvelHost;
});

describe("invoke", () => {
  it("sends the command and its arguments as one JSON text", async () => {
    const { sorvel } = fakeBridge({ sorvel: async () => '{"ok":true,"value":{"path":"/n","name":"n"}}' });
    await expect(invoke("add_root", { path: "/n" })).resolves.toEqual({ path: "/n", name: "n" });
    expect(sorvel).toHaveBeenCalledTimes(1);
    expect(JSON.parse(sorvel.mock.calls[0]![0])).toEqual({ cmd: "add_root", args: { path: "/n" } });
  });

  it("sends {} for a command without arguments", async () => {
    const { sorvel } = fakeBridge({ sorvel: async () => '{"ok":true,"value":["/a.md"]}' });
    await expect(invoke("take_pending_open_paths")).resolves.toEqual(["/a.md"]);
    expect(JSON.parse(sorvel.mock.calls[0]![0])).toEqual({ cmd: "take_pending_open_paths", args: {} });
  });

  const fileError = { code: "fileTooLarge", params: { limit: "10 MB" }, message: "too large" };

  it.each([
    ["a result value", '{"ok":true,"value":{"path":"/a.md","content":"# A","size":3}}',
      { path: "/a.md", content: "# A", size: 3 }],
    ["a null value", '{"ok":true,"value":null}', null],
    ["a false value", '{"ok":true,"value":false}', false],
  ])("fulfils with %s", async (_, reply, value) => {
    fakeBridge({ sorvel: async () => reply });
    await expect(invoke("read_markdown_file", { path: "/a.md" })).resolves.toEqual(value);
  });

  it.each([
    ["a string error unchanged", '{"ok":false,"error":"path is outside every root"}',
      "path is outside every root"],
    ["a FileError object unchanged", JSON.stringify({ ok: false, error: fileError }), fileError],
  ])("rejects with %s", async (_, reply, error) => {
    fakeBridge({ sorvel: async () => reply });
    await expect(invoke("read_markdown_file", { path: "/a.md" })).rejects.toEqual(error);
  });

  it("lets callers tell a FileError from a string error", async () => {
    fakeBridge({ sorvel: async () => JSON.stringify({ ok: false, error: fileError }) });
    const error: unknown = await invoke("read_markdown_file", { path: "/a.md" }).catch((e) => e);
    expect(isFileError(error)).toBe(true);
    expect(isFileError("readFailed")).toBe(false);
    expect(isFileError({ code: "readFailed", message: "x" })).toBe(false);
  });

  it.each([
    ["text that is not JSON", "<html>"],
    ["an empty text", ""],
    ["a JSON value that is not an object", "42"],
    ["JSON null", "null"],
    ["an ok envelope without a value", '{"ok":true}'],
    ["an error envelope without an error", '{"ok":false}'],
    ["an ok flag that is not a boolean", '{"ok":"true","value":1}'],
    ["an already parsed object", { ok: true, value: 1 }],
    ["no reply at all", undefined],
  ])("rejects a reply of %s with a string naming the command", async (_, reply) => {
    fakeBridge({ sorvel: async () => reply });
    const error: unknown = await invoke("stat_file", { path: "/a.md" }).catch((e) => e);
    expect(typeof error).toBe("string");
    expect(error).toContain("stat_file");
  });

  it("rejects with a string when the page runs outside the app", async () => {
    const error: unknown = await invoke("load_settings").catch((e) => e);
    expect(typeof error).toBe("string");
    expect(error).toMatch(/load_settings.*bridge/);
  });

  it.each([
    ["rejects", async () => Promise.reject(new Error("handler gone"))],
    ["throws", () => { throw new Error("handler gone"); }],
  ])("rejects with the message as a string when postMessage %s", async (_, post) => {
    fakeBridge({ sorvel: post as PostMessage });
    await expect(invoke("copy_text", { text: "x" })).rejects.toBe("handler gone");
  });
});

describe("askAhead", () => {
  it("sends at once, hands its answer to the next call of the command only, and asks nothing twice", async () => {
    let n = 0;
    const { sorvel } = fakeBridge({ sorvel: async () => JSON.stringify({ ok: true, value: `answer ${++n}` }) });
    askAhead(["load_settings", "load_settings"]);
    expect(sorvel).toHaveBeenCalledTimes(1);
    await expect(invoke("load_settings")).resolves.toBe("answer 1");
    expect(sorvel).toHaveBeenCalledTimes(1);
    // Taken once: the next call asks the host again.
    await expect(invoke("load_settings")).resolves.toBe("answer 2");
    expect(sorvel).toHaveBeenCalledTimes(2);
  });

  it("forgets what nobody took once start-up is over: a later call asks the host anew", async () => {
    let n = 0;
    const { sorvel } = fakeBridge({ sorvel: async () => JSON.stringify({ ok: true, value: `answer ${++n}` }) });
    askAhead(["load_session"]);
    forgetAskedAhead();
    await expect(invoke("load_session")).resolves.toBe("answer 2");
    expect(sorvel).toHaveBeenCalledTimes(2);
  });

  it("hands a failure to whoever takes it, and leaves other commands to the host", async () => {
    const { sorvel } = fakeBridge({
      sorvel: async (message) =>
        JSON.parse(message).cmd === "load_session" ? '{"ok":false,"error":"unreadable"}' : '{"ok":true,"value":[]}',
    });
    askAhead(["load_session"]);
    await expect(invoke("take_pending_open_paths")).resolves.toEqual([]);
    expect(sorvel).toHaveBeenCalledTimes(2);
    await expect(invoke("load_session")).rejects.toBe("unreadable");
    expect(sorvel).toHaveBeenCalledTimes(2);
  });
});

describe("askAhead for the files named at launch", () => {
  /** A host whose launch list is `pending`; it answers `classify_paths` with the paths it got. */
  function launchHost(pending: string[] | string) {
    return fakeBridge({
      sorvel: async (message) => {
        const { cmd, args } = JSON.parse(message);
        if (cmd === "take_pending_open_paths") {
          return typeof pending === "string" ? JSON.stringify({ ok: false, error: pending }) : JSON.stringify({ ok: true, value: pending });
        }
        if (cmd === "classify_paths") return JSON.stringify({ ok: true, value: args.paths.map((path: string) => ({ path, kind: "markdown" })) });
        return '{"ok":true,"value":null}';
      },
    });
  }
  const calls = (sorvel: ReturnType<typeof launchHost>["sorvel"]) => sorvel.mock.calls.map(([message]) => JSON.parse(message));
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("asks at once what they are, and hands that answer to the call for exactly that list, once", async () => {
    const { sorvel } = launchHost(["/a/one.md", "/a/two.md"]);
    askAhead(["take_pending_open_paths"]);
    const paths = await invoke("take_pending_open_paths");
    await settle();
    expect(calls(sorvel)).toEqual([
      { cmd: "take_pending_open_paths", args: {} },
      { cmd: "classify_paths", args: { paths: ["/a/one.md", "/a/two.md"] } },
    ]);
    await expect(invoke("classify_paths", { paths: ["/a/two.md"] })).resolves.toEqual([{ path: "/a/two.md", kind: "markdown" }]);
    await expect(invoke("classify_paths", { paths: [...paths] })).resolves.toHaveLength(2);
    expect(sorvel).toHaveBeenCalledTimes(3);
    await invoke("classify_paths", { paths });
    expect(sorvel).toHaveBeenCalledTimes(4);
  });

  it.each([
    ["no file was named", [] as string[]],
    ["the host could not answer", "no list"],
  ])("asks nothing more when %s", async (_case, pending) => {
    const { sorvel } = launchHost(pending);
    askAhead(["take_pending_open_paths"]);
    await invoke("take_pending_open_paths").catch(() => undefined);
    await settle();
    expect(calls(sorvel).map((call) => call.cmd)).toEqual(["take_pending_open_paths"]);
  });

  it("asks nothing once start-up is over before the list arrives", async () => {
    let answer!: (reply: string) => void;
    const { sorvel } = fakeBridge({
      sorvel: (message) =>
        JSON.parse(message).cmd === "take_pending_open_paths"
          ? new Promise<string>((resolve) => (answer = resolve))
          : Promise.resolve('{"ok":true,"value":[]}'),
    });
    askAhead(["take_pending_open_paths"]);
    forgetAskedAhead();
    answer(JSON.stringify({ ok: true, value: ["/a/one.md"] }));
    await settle();
    expect(calls(sorvel).map((call) => call.cmd)).toEqual(["take_pending_open_paths"]);
  });
});

describe("platform services", () => {
  it("speak the same envelope over sorvelPlatform", async () => {
    const { sorvel, sorvelPlatform } = fakeBridge({
      sorvelPlatform: async () => '{"ok":true,"value":{"x":10,"y":20}}',
    });
    await expect(appWindow.outerPosition()).resolves.toEqual({ x: 10, y: 20 });
    await chooseFolder();
    await chooseFolder("Add folder");
    await app.setTheme(null);
    expect(sorvel).not.toHaveBeenCalled();
    expect(sorvelPlatform.mock.calls.map(([message]) => JSON.parse(message))).toEqual([
      { cmd: "window.outerPosition", args: {} },
      { cmd: "dialog.chooseFolder", args: {} },
      { cmd: "dialog.chooseFolder", args: { title: "Add folder" } },
      { cmd: "app.setTheme", args: { theme: null } },
    ]);
  });

  it("reject with the host's error string", async () => {
    fakeBridge({ sorvelPlatform: async () => '{"ok":false,"error":"scheme not allowed"}' });
    await expect(openUrl("ftp://x")).rejects.toBe("scheme not allowed");
  });
});

describe("event hub", () => {
  let consoleError: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  });

  it("delivers an event to every listener of its name and to no other", () => {
    const hub = createEventHub();
    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    hub.listen("sorvel://menu", first);
    hub.listen("sorvel://menu", second);
    hub.listen("sorvel://file-changed", other);
    hub.dispatch("sorvel://menu", "open-folder");
    expect(first).toHaveBeenCalledWith("open-folder");
    expect(second).toHaveBeenCalledWith("open-folder");
    expect(other).not.toHaveBeenCalled();
  });

  it("keeps delivering after a listener throws, and reports the failure", () => {
    const hub = createEventHub();
    const after = vi.fn();
    hub.listen("sorvel://menu", () => { throw new Error("broken"); });
    hub.listen("sorvel://menu", after);
    expect(() => hub.dispatch("sorvel://menu", "x")).not.toThrow();
    expect(after).toHaveBeenCalledWith("x");
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError.mock.calls[0]![0]).toMatch(/^\[sorvel\] .*sorvel:\/\/menu/);
  });

  it("reports a listener's rejected promise", async () => {
    const hub = createEventHub();
    hub.listen("sorvel://menu", async () => { throw new Error("late"); });
    hub.dispatch("sorvel://menu", "x");
    await vi.waitFor(() => expect(consoleError).toHaveBeenCalledTimes(1));
  });

  it("stops delivering after unlisten, one registration at a time", () => {
    const hub = createEventHub();
    const handler = vi.fn();
    const unlistenFirst = hub.listen("sorvel://menu", handler);
    hub.listen("sorvel://menu", handler);
    unlistenFirst();
    unlistenFirst();
    hub.dispatch("sorvel://menu", "x");
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it("skips a listener that an earlier one removed during the same dispatch", () => {
    const hub = createEventHub();
    const later = vi.fn();
    let unlistenLater = () => {};
    hub.listen("sorvel://menu", () => unlistenLater());
    unlistenLater = hub.listen("sorvel://menu", later);
    hub.dispatch("sorvel://menu", "x");
    expect(later).not.toHaveBeenCalled();
  });

  it("is installed once on window and reached by listen", () => {
    const hook = installEventHook();
    expect(installEventHook()).toBe(hook);
    expect(window.__sorvelHost).toBe(hook);

    const handler = vi.fn();
    const unlisten = listen("sorvel://always-on-top", handler);
    window.__sorvelHost!.dispatch("sorvel://always-on-top", true);
    unlisten();
    window.__sorvelHost!.dispatch("sorvel://always-on-top", false);
    expect(handler.mock.calls).toEqual([[true]]);
  });

  it("turns the four drag events into one stream", () => {
    const events: DragDropEvent[] = [];
    const unlisten = onDragDrop((event) => events.push(event));
    const hook = window.__sorvelHost!;
    hook.dispatch("drag://enter", { position: { x: 1, y: 2 } });
    hook.dispatch("drag://over", { position: { x: 3, y: 4 } });
    hook.dispatch("drag://drop", { paths: ["/a.md"], position: { x: 5, y: 6 } });
    hook.dispatch("drag://leave", null);
    unlisten();
    hook.dispatch("drag://leave", null);
    expect(events).toEqual([
      { type: "enter", position: { x: 1, y: 2 } },
      { type: "over", position: { x: 3, y: 4 } },
      { type: "drop", paths: ["/a.md"], position: { x: 5, y: 6 } },
      { type: "leave" },
    ]);
  });
});

describe("externalUrlForClick", () => {
  const base = "sorvel-app://localhost/index.html";
  const plain: LinkClick = {
    button: 0,
    altKey: false,
    metaKey: false,
    ctrlKey: false,
    shiftKey: false,
    defaultPrevented: false,
    link: { href: "https://example.com/a?b=1#c", target: "_blank" },
  };
  const withLink = (href: string | null, target: string | null = "_blank") => ({ link: { href, target } });

  it.each<[string, Partial<LinkClick>, string | null]>([
    ["a target=_blank https link", {}, "https://example.com/a?b=1#c"],
    ["an http link", withLink("http://example.com/"), "http://example.com/"],
    ["a mailto link", withLink("mailto:me@example.com"), "mailto:me@example.com"],
    ["a tel link", withLink("tel:+81-3-0000-0000"), "tel:+81-3-0000-0000"],
    ["an upper-case target keyword", withLink("https://example.com/", "_BLANK"), "https://example.com/"],
    ["an upper-case scheme", withLink("HTTPS://example.com/"), "https://example.com/"],
    ["Ctrl on a link without a target", { ctrlKey: true, ...withLink("https://example.com/", null) },
      "https://example.com/"],
    ["Shift on a link without a target", { shiftKey: true, ...withLink("https://example.com/", null) },
      "https://example.com/"],
    ["a plain click without a target", withLink("https://example.com/", null), null],
    ["a link targeting a named frame", withLink("https://example.com/", "side"), null],
    ["a middle click", { button: 1 }, null],
    ["a secondary click", { button: 2 }, null],
    ["Alt held", { altKey: true }, null],
    ["Meta held", { metaKey: true }, null],
    ["a click the page already handled", { defaultPrevented: true }, null],
    ["a click outside any link", { link: null }, null],
    ["a link without href", withLink(null), null],
    ["an empty href", withLink(""), null],
    ["a relative href (a page of the app)", withLink("notes/a.md"), null],
    ["an in-page anchor", withLink("#heading"), null],
    ["a javascript: link", withLink("javascript:alert(1)"), null],
    ["a file: link", withLink("file:///etc/passwd"), null],
    ["a data: link", withLink("data:text/html,hi"), null],
    ["an ftp link", withLink("ftp://example.com/"), null],
    ["a sorvel-asset link", withLink("sorvel-asset://localhost/%2Fa.png"), null],
    ["an href that is not a URL", withLink("https://exa mple.com/"), null],
  ])("%s", (_, change, expected) => {
    expect(externalUrlForClick({ ...plain, ...change }, base)).toBe(expected);
  });
});

describe("installOpenerHook", () => {
  let remove = () => {};
  afterEach(() => {
    remove();
    document.body.replaceChildren();
  });

  function clickLinkChild(href: string, pageHandler?: (event: MouseEvent) => void) {
    const link = document.createElement("a");
    link.href = href;
    link.target = "_blank";
    link.innerHTML = "<strong>label</strong>";
    if (pageHandler) link.addEventListener("click", pageHandler);
    document.body.append(link);
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 });
    link.querySelector("strong")!.dispatchEvent(event);
    return event;
  }

  it("opens a qualifying link through the host and cancels the navigation", () => {
    const { sorvelPlatform } = fakeBridge({});
    remove = installOpenerHook();
    const event = clickLinkChild("https://example.com/");
    expect(event.defaultPrevented).toBe(true);
    expect(sorvelPlatform.mock.calls.map(([message]) => JSON.parse(message))).toEqual([
      { cmd: "opener.openUrl", args: { url: "https://example.com/" } },
    ]);
  });

  it("leaves a click that the page's own handler cancelled", () => {
    const { sorvelPlatform } = fakeBridge({});
    remove = installOpenerHook();
    clickLinkChild("https://example.com/", (event) => event.preventDefault());
    expect(sorvelPlatform).not.toHaveBeenCalled();
  });
});
