/**
 * The start-up's first questions to the host. The entry imports this module
 * before any other, so they go out before the rest of the page's script is
 * evaluated, and their answers travel meanwhile.
 */
import { askAhead } from "./host";

askAhead(["load_settings", "load_session", "take_pending_open_paths"]);
