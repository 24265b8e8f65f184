import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  oxc: {
    jsx: { runtime: "automatic", importSource: "react" },
  },
  test: {
    // Unit tests only; the end-to-end suite drives the real app and runs on its own.
    include: ["ui/**/*.test.{ts,tsx}"],
    exclude: ["tests/e2e/**", "node_modules/**", "build/**"],
    environment: "jsdom",
    restoreMocks: true,
    // jsdom is slow at splitting long text nodes and at the example-file run;
    // on a busy machine a few of these tests need more than the default 5 s.
    testTimeout: 30_000,
    unstubGlobals: true,
    setupFiles: ["ui/test-setup.ts"],
  },
});
