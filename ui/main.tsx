import "./first-questions";
import "./style.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { installPresentStacks } from "./font-stacks";
import { installEventHook, installOpenerHook } from "./host";
import { startScrollbarProbe } from "./scrollbar-probe";
import { Shell } from "./workspace/shell";

// Measured before the first render, so the first layout already has the right gap.
startScrollbarProbe();
// Before the first render too: the first layout is where missing fonts cost most.
installPresentStacks();
// The host may send events as soon as the page has loaded.
installEventHook();
installOpenerHook();

// Every module of the first paint has been evaluated (imports run first).
performance.mark("sorvel:modules-loaded");

const container = document.getElementById("root");
if (container === null) throw new Error("[sorvel] index.html has no #root element");

createRoot(container).render(
  <StrictMode>
    <Shell />
  </StrictMode>,
);
