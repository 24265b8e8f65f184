import * as checkModule from "lucide-react/icons/check";
import * as copyModule from "lucide-react/icons/copy";
import * as zoomInModule from "lucide-react/icons/zoom-in";

/**
 * The buttons inside the document are plain DOM made after each render pass,
 * not React, so the Lucide icons are drawn from their geometry. lucide-react
 * exports each icon's node list beside its component; the types only name the
 * component, hence the narrow reading below.
 */
type IconNode = [tag: string, attributes: Record<string, string>][];

function iconNode(module: unknown, name: string): IconNode {
  const data = (module as { __iconData?: { node?: unknown } }).__iconData;
  if (!data || !Array.isArray(data.node)) throw new Error(`lucide icon ${name} has no node data`);
  return data.node as IconNode;
}

const SVG_NS = "http://www.w3.org/2000/svg";

export type DiagramIcon = "copy" | "check" | "zoom";

const nodes: Record<DiagramIcon, IconNode> = {
  copy: iconNode(copyModule, "copy"),
  check: iconNode(checkModule, "check"),
  zoom: iconNode(zoomInModule, "zoom-in"),
};

/** A 14 × 14 icon in the current text colour, hidden from assistive technology. */
export function createIcon(which: DiagramIcon): SVGSVGElement {
  const svg = document.createElementNS(SVG_NS, "svg");
  const attributes: Record<string, string> = {
    width: "14",
    height: "14",
    viewBox: "0 0 24 24",
    fill: "none",
    stroke: "currentColor",
    "stroke-width": "2",
    "stroke-linecap": "round",
    "stroke-linejoin": "round",
    "aria-hidden": "true",
    focusable: "false",
    "data-icon": which,
  };
  for (const [name, value] of Object.entries(attributes)) svg.setAttribute(name, value);
  for (const [tag, attrs] of nodes[which]) {
    const child = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attrs)) {
      if (name !== "key") child.setAttribute(name, value);
    }
    svg.appendChild(child);
  }
  return svg;
}
