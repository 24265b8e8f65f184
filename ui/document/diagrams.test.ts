import { afterEach, describe, expect, it, vi } from "vitest";

import {
  COPIED_MS,
  type DiagramLibrary,
  type DiagramTranslate,
  MAX_DIAGRAMS,
  addCopyButtons,
  addZoomButtons,
  renderDiagrams,
  renderPrintDiagrams,
} from "./diagrams";

const translate: DiagramTranslate = (key, params = {}) =>
  key === "mermaidError"
    ? `Mermaid render error: ${params.error}`
    : `Too many diagrams — rendered the first ${params.count} only`;

/**
 * A stand-in for Mermaid: draws a tiny svg naming the source, fails on
 * sources that start with "broken" the way Mermaid does (a scratch element
 * left on the page, a multi-line message), and records every call.
 */
function fakeLibrary(options: { gate?: () => Promise<void> } = {}) {
  const calls: { id: string; text: string }[] = [];
  const themes: string[] = [];
  const library: DiagramLibrary = {
    initialize: (config) => {
      expect(config.securityLevel).toBe("strict");
      expect(config.startOnLoad).toBe(false);
      themes.push(config.theme);
    },
    render: async (id, text) => {
      calls.push({ id, text });
      await options.gate?.();
      if (text.startsWith("broken")) {
        const scratch = document.createElement("div");
        scratch.id = `d${id}`;
        document.body.append(scratch);
        throw new Error(`Parse error on line 1:\n${text}\n^`);
      }
      return { svg: `<svg viewBox="0 0 10 10" data-drawn="${text}"><a href="https://example.com">x</a></svg>` };
    },
  };
  return { library, calls, themes, load: () => Promise.resolve(library) };
}

function documentWith(sources: string[], extra = ""): HTMLElement {
  const root = document.createElement("div");
  root.className = "markdown-body";
  root.innerHTML =
    sources
      .map(
        (source, i) =>
          `<pre><code class="language-mermaid" data-source-line="${i * 4}" data-source-line-end="${i * 4 + 3}">${source}</code></pre>`,
      )
      .join("<p>between</p>") + extra;
  document.body.append(root);
  return root;
}

afterEach(() => {
  document.body.replaceChildren();
  vi.useRealTimers();
});

describe("renderDiagrams", () => {
  it("draws each block in place with its source and lines, and answers whether any was drawn", async () => {
    const fake = fakeLibrary();
    const doc = documentWith(["graph TD; A-->B", "sequenceDiagram\nA->>B: hi"], "<pre><code class='language-js'>x</code></pre>");
    expect(await renderDiagrams(doc, { isCancelled: () => false, translate, dark: true, load: fake.load })).toBe(true);

    const diagrams = Array.from(doc.querySelectorAll(".sorvel-mermaid"));
    expect(diagrams.map((d) => [d.getAttribute("data-src"), d.getAttribute("data-source-line"), d.getAttribute("data-source-line-end")])).toEqual([
      ["graph TD; A-->B", "0", "3"],
      ["sequenceDiagram\nA->>B: hi", "4", "7"],
    ]);
    expect(diagrams.every((d) => d.firstElementChild?.localName === "svg")).toBe(true);
    expect(doc.querySelectorAll("code.language-mermaid")).toHaveLength(0);
    expect(doc.querySelector("code.language-js")).not.toBeNull();
    expect(fake.themes).toEqual(["dark"]);
    // Fresh ids from one counter, so Mermaid's scratch elements never collide.
    const [first, second] = fake.calls.map((c) => Number(c.id.replace("sorvel-mermaid-", "")));
    expect(second).toBe(first! + 1);
  });

  it.each([
    { name: "light scheme", dark: false, theme: "default" },
    { name: "dark scheme", dark: true, theme: "dark" },
  ])("uses the $theme theme in the $name", async ({ dark, theme }) => {
    const fake = fakeLibrary();
    await renderDiagrams(documentWith(["graph TD; A"]), { isCancelled: () => false, translate, dark, load: fake.load });
    expect(fake.themes).toEqual([theme]);
  });

  it("never loads the library for a document without diagrams", async () => {
    const load = vi.fn();
    const doc = documentWith([], "<pre><code class='language-mermaid-ish'>x</code></pre><code class='language-mermaid'>inline</code>");
    expect(await renderDiagrams(doc, { isCancelled: () => false, translate, load })).toBe(false);
    expect(load).not.toHaveBeenCalled();
  });

  it("draws the first 50 of 51 and says so at the end of the document", async () => {
    const fake = fakeLibrary();
    const sources = Array.from({ length: MAX_DIAGRAMS + 1 }, (_, i) => `graph TD; N${i}`);
    const doc = documentWith(sources);
    await renderDiagrams(doc, { isCancelled: () => false, translate, load: fake.load });

    expect(doc.querySelectorAll(".sorvel-mermaid")).toHaveLength(50);
    expect(doc.querySelector("pre > code.language-mermaid")?.textContent).toBe("graph TD; N50");
    expect(doc.lastElementChild?.className).toBe("sorvel-mermaid-error");
    expect(doc.lastElementChild?.textContent).toBe("Too many diagrams — rendered the first 50 only");
    expect(fake.calls).toHaveLength(50);
  });

  it("leaves a broken block as code under its first error line, cleans up after Mermaid and draws the rest", async () => {
    const fake = fakeLibrary();
    const doc = documentWith(["graph TD; A", "broken graph", "graph TD; C"]);
    expect(await renderDiagrams(doc, { isCancelled: () => false, translate, load: fake.load })).toBe(true);

    expect(Array.from(doc.children).map((c) => c.className || c.tagName)).toEqual([
      "sorvel-mermaid",
      "P",
      "sorvel-mermaid-error",
      "PRE",
      "P",
      "sorvel-mermaid",
    ]);
    expect(doc.querySelector(".sorvel-mermaid-error")?.textContent).toBe("Mermaid render error: Parse error on line 1:");
    expect(doc.querySelector("pre code")?.textContent).toBe("broken graph");
    expect(document.body.children).toHaveLength(1);
  });

  it("adds no second error line when the block already has one", async () => {
    const fake = fakeLibrary();
    const doc = documentWith(["broken"]);
    await renderDiagrams(doc, { isCancelled: () => false, translate, load: fake.load });
    await renderDiagrams(doc, { isCancelled: () => false, translate, load: fake.load });
    expect(doc.querySelectorAll(".sorvel-mermaid-error")).toHaveLength(1);
  });

  it("stops touching a document once a newer pass has replaced it", async () => {
    // Each drawing waits until the test lets it finish.
    let release: () => void = () => {};
    const gate = () => new Promise<void>((resolve) => (release = resolve));
    const fake = fakeLibrary({ gate });
    const sources = Array.from({ length: MAX_DIAGRAMS + 1 }, (_, i) => `graph TD; N${i}`);
    const doc = documentWith(sources);
    let cancelled = false;
    const pass = renderDiagrams(doc, { isCancelled: () => cancelled, translate, load: fake.load });

    await vi.waitFor(() => expect(fake.calls).toHaveLength(1));
    release();
    await vi.waitFor(() => expect(fake.calls).toHaveLength(2));
    // The pane switches files while the second drawing is in progress.
    cancelled = true;
    const newDocument = doc.innerHTML;
    release();
    await pass;

    expect(fake.calls).toHaveLength(2);
    expect(doc.innerHTML).toBe(newDocument);
    expect(doc.querySelectorAll(".sorvel-mermaid")).toHaveLength(1);
    expect(doc.querySelector(".sorvel-mermaid-error")).toBeNull();
  });

  it("skips a block whose code block has left the document meanwhile", async () => {
    let release: () => void = () => {};
    const fake = fakeLibrary({ gate: () => new Promise<void>((resolve) => (release = resolve)) });
    const doc = documentWith(["graph TD; A", "graph TD; B"]);
    const pass = renderDiagrams(doc, { isCancelled: () => false, translate, load: fake.load });
    await vi.waitFor(() => expect(fake.calls).toHaveLength(1));
    doc.querySelector("pre")?.remove();
    release();
    expect(await pass).toBe(false);
    expect(doc.querySelectorAll(".sorvel-mermaid")).toHaveLength(0);
  });

  it("fails as a whole when the library cannot be loaded, keeping the code", async () => {
    const doc = documentWith(["graph TD; A"]);
    const load = () => Promise.reject(new Error("chunk missing"));
    await expect(renderDiagrams(doc, { isCancelled: () => false, translate, load })).rejects.toThrow("chunk missing");
    expect(doc.querySelector("pre > code.language-mermaid")).not.toBeNull();
  });
});

describe("renderPrintDiagrams", () => {
  it("adds a light twin after each diagram in the dark scheme, once", async () => {
    const fake = fakeLibrary();
    const doc = documentWith(["graph TD; A", "graph TD; B"]);
    await renderDiagrams(doc, { isCancelled: () => false, translate, dark: true, load: fake.load });
    await renderPrintDiagrams(doc, { dark: true, load: fake.load });
    await renderPrintDiagrams(doc, { dark: true, load: fake.load });

    expect(fake.themes).toEqual(["dark", "default"]);
    const kinds = Array.from(doc.querySelectorAll(".sorvel-mermaid")).map((d) => d.className);
    expect(kinds).toEqual([
      "sorvel-mermaid sorvel-mermaid-screen",
      "sorvel-mermaid sorvel-mermaid-print",
      "sorvel-mermaid sorvel-mermaid-screen",
      "sorvel-mermaid sorvel-mermaid-print",
    ]);
    expect(fake.calls.slice(2).map((c) => c.id)).toEqual([expect.stringMatching(/^sorvel-mermaid-print-\d+$/), expect.stringMatching(/^sorvel-mermaid-print-\d+$/)]);
  });

  it("does nothing in the light scheme", async () => {
    const load = vi.fn();
    const doc = documentWith([]);
    doc.innerHTML = `<div class="sorvel-mermaid" data-src="graph TD; A"><svg></svg></div>`;
    await renderPrintDiagrams(doc, { dark: false, load });
    expect(load).not.toHaveBeenCalled();
    expect(doc.children).toHaveLength(1);
  });

  it("skips a twin that fails and cleans up after it", async () => {
    const fake = fakeLibrary();
    const doc = documentWith([]);
    doc.innerHTML = `<div class="sorvel-mermaid" data-src="broken"><svg></svg></div><div class="sorvel-mermaid" data-src="graph TD; B"><svg></svg></div>`;
    await renderPrintDiagrams(doc, { dark: true, load: fake.load });
    expect(Array.from(doc.children).map((d) => d.className)).toEqual([
      "sorvel-mermaid",
      "sorvel-mermaid sorvel-mermaid-screen",
      "sorvel-mermaid sorvel-mermaid-print",
    ]);
    expect(document.body.children).toHaveLength(1);
  });
});

describe("copy and zoom buttons", () => {
  const drawnDocument = () =>
    documentWith(
      [],
      `<pre><code class="language-js">let <mark>x</mark> = 1;</code></pre>` +
        `<pre class="sorvel-plain">plain text</pre>` +
        `<pre>bare pre</pre>` +
        `<div class="sorvel-mermaid" data-src="graph TD; A-->B"><svg id="s1"></svg></div>` +
        `<div class="sorvel-mermaid sorvel-mermaid-print"><svg></svg></div>`,
    );

  it("puts one copy button on code blocks and diagrams, and a zoom button on diagrams, however often called", () => {
    const doc = drawnDocument();
    for (let i = 0; i < 2; i++) {
      addCopyButtons(doc, "Copy code", async () => {}, () => {});
      addZoomButtons(doc, "Zoom diagram", () => {});
    }
    const buttons = (selector: string) =>
      Array.from(doc.querySelectorAll<HTMLButtonElement>(selector)).map((b) => [
        b.parentElement?.className || b.parentElement?.tagName,
        b.type,
        b.title,
        b.getAttribute("aria-label"),
        b.querySelector("svg")?.getAttribute("data-icon"),
      ]);
    expect(buttons(".sorvel-copy-btn:not(.sorvel-zoom-btn)")).toEqual([
      ["PRE", "button", "Copy code", "Copy code", "copy"],
      ["sorvel-mermaid", "button", "Copy code", "Copy code", "copy"],
    ]);
    expect(buttons(".sorvel-zoom-btn")).toEqual([["sorvel-mermaid", "button", "Zoom diagram", "Zoom diagram", "zoom"]]);
    expect((doc.querySelector("pre") as HTMLElement).style.position).toBe("relative");
  });

  it.each([
    { host: "pre", copied: "let x = 1;" },
    { host: ".sorvel-mermaid", copied: "graph TD; A-->B" },
  ])("the button of $host copies $copied and keeps the click from the document", async ({ host, copied }) => {
    const doc = drawnDocument();
    const copy = vi.fn(async (_text: string) => {});
    const documentClick = vi.fn();
    doc.addEventListener("click", documentClick);
    addCopyButtons(doc, "Copy code", copy, () => {});
    const button = doc.querySelector(`${host} > .sorvel-copy-btn`) as HTMLButtonElement;
    const event = new MouseEvent("click", { bubbles: true, cancelable: true });
    button.dispatchEvent(event);
    expect(copy).toHaveBeenCalledWith(copied);
    expect(event.defaultPrevented).toBe(true);
    expect(documentClick).not.toHaveBeenCalled();
  });

  it("shows the check mark for 1.2 s after a copy, restarted by a second copy", async () => {
    vi.useFakeTimers();
    const doc = drawnDocument();
    addCopyButtons(doc, "Copy code", async () => {}, () => {});
    const button = doc.querySelector("pre > .sorvel-copy-btn") as HTMLButtonElement;
    const icon = () => button.querySelector("svg")?.getAttribute("data-icon");

    button.click();
    await vi.advanceTimersByTimeAsync(0);
    expect([icon(), button.classList.contains("copied")]).toEqual(["check", true]);
    await vi.advanceTimersByTimeAsync(COPIED_MS - 200);
    button.click();
    await vi.advanceTimersByTimeAsync(COPIED_MS - 1);
    expect(icon()).toBe("check");
    await vi.advanceTimersByTimeAsync(1);
    expect([icon(), button.classList.contains("copied")]).toEqual(["copy", false]);
  });

  it("reports a failed copy and keeps the copy icon", async () => {
    const doc = drawnDocument();
    const failed = vi.fn();
    addCopyButtons(doc, "Copy code", () => Promise.reject(new Error("no clipboard")), failed);
    const button = doc.querySelector("pre > .sorvel-copy-btn") as HTMLButtonElement;
    button.click();
    await vi.waitFor(() => expect(failed).toHaveBeenCalledOnce());
    expect(button.querySelector("svg")?.getAttribute("data-icon")).toBe("copy");
    expect(button.classList.contains("copied")).toBe(false);
  });

  it("the zoom button hands over the diagram's drawing and keeps the click from the document", () => {
    const doc = drawnDocument();
    const zoom = vi.fn();
    const documentClick = vi.fn();
    doc.addEventListener("click", documentClick);
    addCopyButtons(doc, "Copy code", async () => {}, () => {});
    addZoomButtons(doc, "Zoom diagram", zoom);
    (doc.querySelector(".sorvel-zoom-btn") as HTMLButtonElement).click();
    expect(zoom).toHaveBeenCalledWith('<svg id="s1"></svg>');
    expect(documentClick).not.toHaveBeenCalled();
  });
});
