// Loaded only when a document holds math: the typesetter, its style sheet
// and its fonts, which are bundled with the page.
import katex from "katex";
import "katex/dist/katex.min.css";

export default katex;
