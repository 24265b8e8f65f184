// The application icon, built into the executable, so that the window has it
// wherever Sorvel runs from (the installed copy of the same picture is what
// launchers show).
#pragma once

#include <gtk/gtk.h>

namespace sorvel::platform::linux_gtk {

// Draws the icon on a worker thread, which keeps the SVG renderer off the
// start-up path, and gives it to the window once drawn (if the window still
// exists). Without an SVG loader the window simply has no icon.
void setWindowIcon(GtkWindow* window);

}  // namespace sorvel::platform::linux_gtk
