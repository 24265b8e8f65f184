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
    unstubGlobals: true,
  },
});
