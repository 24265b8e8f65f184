// Unit tests render synchronously; on the page a render first loads the
// grammars its code blocks need. Here every grammar is there from the start.
import { loadAllLanguages } from "./document/highlight-languages";

await loadAllLanguages();
