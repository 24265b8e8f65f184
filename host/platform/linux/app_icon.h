// The application icon, built into the executable so that the window has it
// even when Sorvel runs from its build folder and no icon theme knows it.
#pragma once

#include <gtk/gtk.h>

namespace sorvel::platform::linux_gtk {

// Gives the window the installed theme icon named `appId` when the icon theme
// has it (so it follows the theme's sizes), else the built-in picture.
void setWindowIcon(GtkWindow* window, const char* appId);

}  // namespace sorvel::platform::linux_gtk
