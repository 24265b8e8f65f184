/**
 * Parses documents off the page's thread. The page sends the text and gets
 * back unsanitised HTML in pieces of whole blocks: first the pieces that
 * cover the reading place, then the rest in batches. Sanitising and
 * inserting stay on the page, which has the DOM.
 */
import { createParseMemo } from "./converter";
import { failureText, runParseJob } from "./parse-job";
import type { ParseCancel, ParseReply, ParseRequest } from "./parse-protocol";

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ParseRequest | ParseCancel>) => void) | null;
  postMessage(message: ParseReply): void;
};

/** What the last parses made: a tool that rewrites a big file mostly rewrites what was there. */
const memo = createParseMemo();

/** Requests the page no longer wants; each stops at its next batch. */
const cancelled = new Set<number>();

// Requests run side by side (both panes may show a big document): each
// yields between batches, so their batches take turns.
scope.onmessage = (event) => {
  const message = event.data;
  if ("cancel" in message) {
    cancelled.add(message.cancel);
    return;
  }
  runParseJob(message, (reply) => scope.postMessage(reply), () => cancelled.has(message.id), memo)
    .catch((error: unknown) => scope.postMessage({ id: message.id, kind: "failed", error: failureText(error) }))
    .finally(() => cancelled.delete(message.id));
};
