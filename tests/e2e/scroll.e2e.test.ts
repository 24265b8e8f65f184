import { execFile } from "node:child_process";
import { mkdtempSync, realpathSync, renameSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { sleep, startSorvel, until, type Sorvel, scrollSettled } from "./harness";

const run = promisify(execFile);

/** A long document of numbered paragraphs, one block each. */
function paragraphs(from: number, to: number): string {
  const out: string[] = [];
  for (let i = from; i <= to; i++) out.push(`Paragraph ${i}: ${"words ".repeat(20 + (i % 7) * 6)}`);
  return out.join("\n\n") + "\n";
}

/** The block under the top edge of the view and how far it is cut off. */
const topBlock = `
  const scroller = document.querySelector(".markdown-scroller");
  const top = scroller.getBoundingClientRect().top;
  const blocks = [...document.querySelectorAll(".markdown-body > [data-source-line]")];
  const block = blocks.find((b) => b.getBoundingClientRect().bottom > top + 1);
  return block ? { text: block.textContent.slice(0, 14), cut: Math.round(top - block.getBoundingClientRect().top) } : null;`;

/** The block at the top edge of `app`'s main pane. */
const topOf = (app: Sorvel) => app.driver.executeScript(topBlock) as Promise<{ text: string; cut: number } | null>;
const scrollTopOf = (app: Sorvel) =>
  app.driver.executeScript(`return document.querySelector(".markdown-scroller").scrollTop`) as Promise<number>;

describe("the reading place across reloads", () => {
  let app: Sorvel;
  let file: string;
  let text: string;
  const at = () => topOf(app);
  const reloads = () => app.driver.executeScript("return window.__reloads") as Promise<number>;
  const scrollTo = (y: number) =>
    app.driver.executeScript(`document.querySelector(".markdown-scroller").scrollTop = arguments[0]`, y);

  async function rewrite(next: string, how: "write" | "rename" = "write") {
    const before = await reloads();
    if (how === "rename") {
      writeFileSync(file + ".tmp", next);
      renameSync(file + ".tmp", file);
    } else {
      writeFileSync(file, next);
    }
    text = next;
    await until(reloads, (n) => n > before, "the reload");
    await sleep(150);
  }

  beforeAll(async () => {
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-scroll-")));
    file = join(dir, "long.md");
    text = "# Long\n\n" + paragraphs(1, 200);
    writeFileSync(file, text);
    app = await startSorvel({ args: [file] });
    await until(() => app.driver.executeScript("return document.querySelectorAll('.markdown-body p').length"), (n) => n === 200, "the document");
    // Count renders of the document through the page's own timing marks.
    await app.driver.executeScript(`
      window.__reloads = 0;
      new PerformanceObserver((list) => { window.__reloads += list.getEntriesByName("sorvel:rendered").length; })
        .observe({ entryTypes: ["mark"] });`);
  });
  afterAll(async () => app?.quit());

  it("keeps the same text at the top edge through edits above, below and at the place", async () => {
    await scrollTo(6000);
    await sleep(300);
    const place = await at();
    expect(place?.text).toMatch(/^Paragraph \d+/);

    await rewrite(text + "\n" + paragraphs(201, 210)); // appended
    expect(await at()).toEqual(place);

    await rewrite(text.replace("# Long\n\n", "# Long\n\n" + paragraphs(1001, 1010) + "\n")); // ten paragraphs above
    expect(await at()).toEqual(place);

    await rewrite(text.replace("Paragraph 3: ", "Paragraph 3 (edited): "), "rename"); // through a temporary file
    expect(await at()).toEqual(place);

    // The block under the top edge itself is rewritten: its line is no longer
    // known, so the place comes back by fraction, within a block or two.
    const number = Number(place!.text.match(/\d+/)![0]);
    await rewrite(text.replace(`Paragraph ${number}: `, `Paragraph ${number}: ${"more ".repeat(60)}`));
    const after = Number((await at())?.text.match(/\d+/)?.[0]);
    expect(Math.abs(after - number)).toBeLessThanOrEqual(2);
  });

  it("follows the tail when the reader is at the end, and stays at the top when there", async () => {
    await scrollTo(1e9);
    await sleep(300);
    await rewrite(text + "\n" + paragraphs(300, 305));
    const atEnd = await app.driver.executeScript(`
      const s = document.querySelector(".markdown-scroller");
      return s.scrollHeight - s.clientHeight - s.scrollTop;`);
    expect(atEnd).toBeLessThanOrEqual(2);

    await scrollTo(0);
    await sleep(300);
    await rewrite("# Long\n\nNew first paragraph.\n\n" + text.slice("# Long\n\n".length));
    expect(await app.driver.executeScript(`return document.querySelector(".markdown-scroller").scrollTop`)).toBe(0);
  });
});

describe("the reading place across reloads after real scrolling", () => {
  let app: Sorvel;
  let file: string;
  let text: string;
  const at = () => topOf(app);
  const scrollTop = () => scrollTopOf(app);
  const reloads = () => app.driver.executeScript("return window.__reloads") as Promise<number>;
  const imagesLoaded = () =>
    app.driver.executeScript(
      `return [...document.querySelectorAll(".markdown-body img")].every((img) => img.complete && img.naturalHeight > 0)`,
    ) as Promise<boolean>;

  const settled = () => scrollSettled(app.driver);

  beforeAll(async () => {
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-wheel-")));
    file = join(dir, "README.md");
    // Images above the reading place arrive after each render, like a
    // README's badges and logo: they must not push the reader's text away.
    writeFileSync(
      join(dir, "logo.svg"),
      `<svg xmlns="http://www.w3.org/2000/svg" width="400" height="125"><rect width="400" height="125" fill="#48c"/></svg>`,
    );
    writeFileSync(
      join(dir, "badge.svg"),
      `<svg xmlns="http://www.w3.org/2000/svg" width="90" height="20"><rect width="90" height="20" fill="#4a4"/></svg>`,
    );
    text =
      "# Project\n\n![logo](logo.svg)\n\n![build](badge.svg) ![tests](badge.svg)\n\n" +
      "```sh\nmake && make install\n```\n\n" +
      paragraphs(1, 150);
    writeFileSync(file, text);
    app = await startSorvel({ args: [file] });
    await until(() => app.driver.executeScript("return document.querySelectorAll('.markdown-body p').length") as Promise<number>, (n) => n >= 150, "the document");
    await until(imagesLoaded, (ok) => ok, "the images");
    await app.driver.executeScript(`
      window.__reloads = 0;
      new PerformanceObserver((list) => { window.__reloads += list.getEntriesByName("sorvel:rendered").length; })
        .observe({ entryTypes: ["mark"] });`);
    const id = await app.windowId();
    await run("xdotool", ["windowfocus", "--sync", id]);
    // The pointer over the document, where the wheel scrolls it.
    await run("xdotool", ["mousemove", "--window", id, "600", "450"]);
  });
  afterAll(async () => app?.quit());

  it("keeps the block at the top edge to the pixel through several reloads", async () => {
    const wheel = (button: 4 | 5, notches: number) => [["click", "--repeat", String(notches), "--delay", "40", String(button)]];
    const inputs: string[][][] = [
      wheel(5, 8),
      wheel(5, 7),
      wheel(4, 2),
      // Page Down goes to the scroller once a click in the text has put it in focus.
      [["click", "1"], ["key", "Next"]],
      wheel(5, 3),
    ];
    for (const [round, input] of inputs.entries()) {
      const startedAt = await scrollTop();
      for (const command of input) await run("xdotool", command);
      await settled();
      expect(await scrollTop(), `input ${round} scrolled`).not.toBe(startedAt);
      const place = await at();
      expect(place?.text).toMatch(/^Paragraph \d+/);

      const before = await reloads();
      // An append at the end: nothing above the reading place changes.
      text += `\nAppended line ${round}.\n`;
      writeFileSync(file, text);
      await until(reloads, (n) => n > before, "the reload");
      await until(imagesLoaded, (ok) => ok, "the images after the reload");
      await sleep(200);
      expect(await at(), `after reload ${round}`).toEqual(place);
    }
  });

  it("keeps the pixel when the top edge lies in the gap between two blocks", async () => {
    // Into the middle with the wheel, then down with the arrow key (a click in
    // the text gives the scroller the keys) until the edge falls in a margin:
    // the block below it is not cut off yet.
    await run("xdotool", ["click", "--repeat", "10", "--delay", "40", "5"]);
    await run("xdotool", ["click", "1"]);
    await settled();
    let place = await at();
    for (let step = 0; step < 60 && !(place && place.cut < 0); step++) {
      await run("xdotool", ["key", "Down"]);
      await settled();
      place = await at();
    }
    expect(place?.cut, "an edge in a gap").toBeLessThan(0);
    expect(await scrollTop()).toBeGreaterThan(0);

    const before = await reloads();
    // A tool inserts a paragraph near the top, through a rename.
    text = text.replace("# Project\n", "# Project\n\nA paragraph a tool inserted.\n");
    writeFileSync(file + ".tmp", text);
    renameSync(file + ".tmp", file);
    await until(reloads, (n) => n > before, "the reload");
    await until(imagesLoaded, (ok) => ok, "the images after the reload");
    await sleep(200);
    expect(await at()).toEqual(place);
  });
});

describe("the reading place while a big document is still arriving", () => {
  let app: Sorvel;
  let file: string;
  let text: string;
  const at = () => topOf(app);
  const scrollTop = () => scrollTopOf(app);
  const marks = (name: string) =>
    app.driver.executeScript(`return performance.getEntriesByName(arguments[0]).length`, name) as Promise<number>;

  const settled = () => scrollSettled(app.driver, 4, 80);

  beforeAll(async () => {
    const dir = realpathSync(mkdtempSync(join(tmpdir(), "sorvel-arriving-")));
    file = join(dir, "big.md");
    // Tables, code and task lists in every section make it slow enough to
    // render that the reader can scroll before it is whole.
    const parts = ["# Big\n"];
    let length = 0;
    for (let i = 1; length < 1_450_000; i++) {
      const part =
        i % 5 === 0
          ? `## Section ${i}\n\n| a | b | c |\n|---|:-:|--:|\n| ${i} | x | y |\n\n\`\`\`ts\nconst v${i} = ${i};\n\`\`\`\n\n- [ ] task ${i}\n- [x] done\n`
          : `Paragraph ${i}: some *emphasis*, \`code\` and ${"words ".repeat(20 + (i % 7) * 6)}\n`;
      parts.push(part);
      length += part.length + 1;
    }
    text = parts.join("\n");
    writeFileSync(file, text);
    app = await startSorvel({ args: [file] });
    await until(() => marks("sorvel:first-screen"), (n) => n > 0, "the first screen", 60_000);
    const id = await app.windowId();
    await run("xdotool", ["windowfocus", "--sync", id]);
    await run("xdotool", ["mousemove", "--window", id, "600", "450"]);
  });
  afterAll(async () => app?.quit());

  it("scrolls with the wheel before the rest has arrived, and the reader's block stays put as it does", async () => {
    await run("xdotool", ["click", "--repeat", "6", "--delay", "40", "5"]);
    await settled();
    const place = await at();
    // Taken while the rest was still being inserted.
    expect(await marks("sorvel:rendered")).toBe(0);
    expect(await scrollTop()).toBeGreaterThan(0);
    expect(place?.text).toMatch(/\S/);
    await until(() => marks("sorvel:rendered"), (n) => n > 0, "the whole document", 120_000);
    await sleep(300);
    expect(await at()).toEqual(place);
    expect(
      await app.driver.executeScript(`return document.querySelectorAll(".markdown-body > p").length`),
    ).toBeGreaterThan(4000);
  });

  it("a reload from deep inside the document comes back to the same block", async () => {
    await app.driver.executeScript(`const s = document.querySelector(".markdown-scroller"); s.scrollTop = s.scrollHeight * 0.6;`);
    await run("xdotool", ["click", "--repeat", "3", "--delay", "40", "5"]);
    await settled();
    const place = await at();
    expect(place?.text).toMatch(/\S/);
    const before = await marks("sorvel:first-screen");
    const wholeBefore = await marks("sorvel:rendered");
    text += "\nOne more paragraph at the end.\n";
    writeFileSync(file, text);
    await until(() => marks("sorvel:first-screen"), (n) => n > before, "the reload's first screen", 60_000);
    await sleep(100);
    // The first screen is laid out without what lies above it: the block is
    // the same, its offset may round to the next pixel until the rest is in.
    const early = await at();
    expect(early?.text, "at the reload's first screen").toBe(place?.text);
    expect(Math.abs((early?.cut ?? 0) - (place?.cut ?? 0))).toBeLessThanOrEqual(1);
    await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, "the reload's whole document", 120_000);
    await sleep(300);
    expect(await at(), "once the reload is whole").toEqual(place);
  });

  it("a tool's edits change only what they touch: the reader's block stays the very same node", async () => {
    await until(() => marks("sorvel:rendered"), (n) => n > 0, "the whole document", 120_000);
    await run("xdotool", ["click", "--repeat", "4", "--delay", "40", "5"]);
    await settled();
    const place = await at();
    // A property set from here survives only on the very node, not on a new one made alike.
    const tag = `
      const scroller = document.querySelector(".markdown-scroller");
      const top = scroller.getBoundingClientRect().top + 1;
      const block = Array.from(document.querySelectorAll(".markdown-body > *")).find((b) => b.getBoundingClientRect().bottom > top);
      block.__sorvelTagged = true;
      return block.getAttribute("data-source-line");`;
    const lineBefore = Number(await app.driver.executeScript(tag));
    const taggedLine = `return Array.from(document.querySelectorAll(".markdown-body > *")).find((b) => b.__sorvelTagged)?.getAttribute("data-source-line") ?? null;`;
    const edits = [
      { name: "an append", edit: (t: string) => `${t}\nAppended by a tool.\n`, lines: 0 },
      { name: "three lines inserted near the top", edit: (t: string) => t.replace("# Big\n", "# Big\n\nInserted\nby a\ntool.\n"), lines: 4 },
    ];
    let expectedLine = lineBefore;
    for (const { name, edit, lines } of edits) {
      const wholeBefore = await marks("sorvel:rendered");
      text = edit(text);
      writeFileSync(file, text);
      await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, `the reload after ${name}`, 120_000);
      await sleep(300);
      expectedLine += lines;
      expect(await app.driver.executeScript(taggedLine), `${name}: the tagged block is still in the document`).toBe(String(expectedLine));
      expect(await at(), `${name}: the reading place`).toEqual(place);
    }
    expect(await app.driver.executeScript(`return document.querySelector(".markdown-body").lastElementChild.textContent`)).toBe(
      "Appended by a tool.",
    );
    expect(await app.driver.executeScript(`return document.querySelector(".markdown-body > p").textContent`)).toBe("Inserted\nby a\ntool.");
  });

  it("a reader who turns the wheel while text goes in above the reading place moves only as far as the wheel takes them", async () => {
    // The number of the first paragraph or section at or below the top edge.
    const number = async () =>
      (await app.driver.executeScript(`
        const top = document.querySelector(".markdown-scroller").getBoundingClientRect().top + 1;
        const blocks = [...document.querySelectorAll(".markdown-body > [data-source-line]")];
        for (let i = blocks.findIndex((b) => b.getBoundingClientRect().bottom > top); i >= 0 && i < blocks.length; i++) {
          const found = /^(?:Paragraph|Section) (\\d+)/.exec(blocks[i].textContent);
          if (found) return Number(found[1]);
        }
        return null;`)) as number | null;
    await until(() => marks("sorvel:rendered"), (n) => n > 0, "the whole document", 120_000);
    await app.driver.executeScript(`const s = document.querySelector(".markdown-scroller"); s.scrollTop = s.scrollHeight * 0.6;`);
    await run("xdotool", ["click", "5"]);
    await settled();
    const from = (await number()) ?? 0;
    expect(from).toBeGreaterThan(1000);
    // Rewritten throughout: the reload puts the place's pieces in first, then the rest below and above.
    const wholeBefore = await marks("sorvel:rendered");
    const firstBefore = await marks("sorvel:first-screen");
    text = text.replaceAll("some *emphasis*", "some *stress*");
    writeFileSync(file, text);
    await until(() => marks("sorvel:first-screen"), (n) => n > firstBefore, "the reload's first screen", 60_000);
    // Small turns, spread over the time the pieces above go in.
    for (let i = 0; i < 12 && (await marks("sorvel:rendered")) === wholeBefore; i++) {
      await run("xdotool", ["click", "5"]);
      await sleep(60);
    }
    await settled();
    const place = await at();
    const to = (await number()) ?? -1;
    // A dozen notches go down a few dozen paragraphs; the text inserted above is thousands.
    expect(to - from).toBeGreaterThanOrEqual(0);
    expect(to - from).toBeLessThan(100);
    await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, "the reload", 120_000);
    await sleep(300);
    expect(await at()).toEqual(place);
  });

  it("a reader who scrolls on while a reload is parsed stays where they scrolled to", async () => {
    const starts = () => marks("sorvel:render-start");
    const wholeBefore = await marks("sorvel:rendered");
    const startedBefore = await starts();
    text += "\nAnother line from the tool.\n";
    writeFileSync(file, text);
    // The wheel turns as soon as the reload has begun, while the worker parses the new text.
    await until(starts, (n) => n > startedBefore, "the reload's start");
    await run("xdotool", ["click", "--repeat", "5", "--delay", "30", "5"]);
    await settled();
    const place = await at();
    await until(() => marks("sorvel:rendered"), (n) => n > wholeBefore, "the reload", 120_000);
    await sleep(300);
    expect(await at()).toEqual(place);
  });
});
