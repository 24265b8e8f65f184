// The application icon, built into the executable, so that the window has it
// wherever Sorvel runs from (the installed copy of the same picture is what
// launchers show).
#pragma once

#include <gtk/gtk.h>

namespace sorvel::platform::linux_gtk {

// Gives the window the icon: pixels drawn from the SVG when Sorvel was built,
// so no SVG renderer is loaded at run time.
void setWindowIcon(GtkWindow* window);

}  // namespace sorvel::platform::linux_gtk
