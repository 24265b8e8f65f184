#include "platform/linux/app_icon.h"

namespace sorvel::platform::linux_gtk {

// Drawn from the installed icon's SVG at build time (tools/render_icon.cpp).
extern const int kAppIconSize;
extern const unsigned char kAppIconRgba[];

void setWindowIcon(GtkWindow* window) {
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(kAppIconRgba, GDK_COLORSPACE_RGB, TRUE, 8, kAppIconSize, kAppIconSize,
                                             kAppIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

}  // namespace sorvel::platform::linux_gtk
