#include "platform/linux/web_engine.h"

#include <gdk/gdkx.h>
#include <glib.h>

// This process draws the page with the CPU (see newViewerSettings), yet GTK
// and WebKit open the GL driver here at start-up all the same: GTK to choose
// a GL visual, WebKit an EGL display to receive GPU buffers that are then
// never sent. With Mesa that loads LLVM (llvmpipe): about 28 MiB and
// 100-400 ms of start-up, measured under Xvfb. GTK's GDK_GL=disable and an
// empty EGL vendor list (libglvnd's __EGL_VENDOR_LIBRARY_FILENAMES) make both
// give up at once. Each variable is set only while its reader runs, so that
// no other program inherits it: GTK may start a D-Bus session bus during
// gtk_init, and the web process needs its own EGL display. A variable the
// user set is left alone.

namespace sorvel::platform::linux_gtk {
namespace {

// Sets `name` for as long as the object lives, unless it is set already.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value, bool wanted = true) : name_(name) {
    owned_ = wanted && !g_getenv(name) && g_setenv(name, value, FALSE);
  }
  ~ScopedVariable() {
    if (owned_) g_unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  bool owned_ = false;
};

}  // namespace

void initToolkit() {
  {
    // GTK reads the variable while parsing its arguments, before it opens
    // the display or starts anything.
    ScopedVariable noGl("GDK_GL", "disable");
    gtk_parse_args(nullptr, nullptr);
  }
  gtk_init(nullptr, nullptr);
}

WebKitWebContext* newViewerContext() {
  WebKitWebContext* context = nullptr;
  {
    // Tried on X11 only; elsewhere the engine keeps its usual path.
    GdkDisplay* display = gdk_display_get_default();
    bool x11 = display && GDK_IS_X11_DISPLAY(display) && !g_getenv("__EGL_VENDOR_LIBRARY_DIRS");
    ScopedVariable noEgl("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null", x11);
    // Nothing the page does needs to outlive the process: no disk cache, no
    // cookies or local storage on disk.
    context = webkit_web_context_new_ephemeral();
  }
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

WebKitSettings* newViewerSettings() {
  // Software rendering: a document viewer gains little from GPU compositing;
  // it spares 60-100 MB per window and the driver problems some GPUs have
  // with WebKit's compositor, and on llvmpipe a wheel notch over a long
  // document reaches the screen sooner than with compositing.
  //
  // No smooth scrolling: drawing with the CPU, every frame of a long
  // document repaints the whole view, so an animated wheel notch costs
  // several full repaints of 50 ms and more and reaches its place only after
  // the last of them. Without the animation the notch lands in one frame,
  // as in most native viewers (measured on a 1.4 M-character document: the
  // movement completes in about half the time). Page Down is not animated
  // either way.
  return webkit_settings_new_with_settings("hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
                                           "enable-smooth-scrolling", FALSE,
                                           "javascript-can-open-windows-automatically", FALSE,
                                           "enable-developer-extras", FALSE,
                                           "enable-back-forward-navigation-gestures", FALSE,
                                           nullptr);
}

}  // namespace sorvel::platform::linux_gtk
