// Window operations, the menu bar, printing and the clipboard of the GTK host.
#include <algorithm>
#include <string>

#include "platform/linux/gtk_host.h"

namespace sorvel::platform::linux_gtk {
namespace {

// Carries out window, monitor, menu, print and clipboard requests through GTK 3. Positions and
// sizes cross this interface in physical pixels while GTK counts in scaled units, so requests are
// divided by the scale factor on the way in and monitor rectangles multiplied by it on the way
// out. The plain window operations do nothing without a window. The menu, print and clipboard
// calls instead return an error text, or nothing on success.
int scaleOf(GtkWindow* window) { return window ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))) : 1; }

// "Shift+CmdOrCtrl+W" -> "<Shift><Primary>w"; "CmdOrCtrl+=" -> "<Primary>equal".
std::string gtkAccelerator(const std::string& accelerator) {
  std::string modifiers, key;
  size_t start = 0;
  // The bound includes the end of the string, so "Ctrl+" takes one more turn and finishes with an
  // empty key. For "CmdOrCtrl++" the first turn takes the modifier and moves start to 10, where
  // the last "+" is then read as the key.
  while (start <= accelerator.size()) {
    size_t plus = accelerator.find('+', start);
    // A trailing "+" key ("CmdOrCtrl++") is the key itself.
    if (plus == start && plus + 1 == accelerator.size()) plus = std::string::npos;
    std::string part = accelerator.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    if (plus == std::string::npos) {
      key = part;
      break;
    }
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control") {
      modifiers += "<Primary>";
    } else if (part == "Shift") {
      modifiers += "<Shift>";
    } else if (part == "Alt") {
      modifiers += "<Alt>";
    }
    start = plus + 1;
  }
  static const std::pair<const char*, const char*> kNames[] = {{"=", "equal"}, {"-", "minus"}, {"+", "plus"},
                                                               {",", "comma"}, {".", "period"}};
  for (const auto& [symbol, name] : kNames) {
    if (key == symbol) key = name;
  }
  // Only one-character keys are lowered, so "W" becomes "w". Longer names such as "F5" keep their
  // case, because GDK looks key names up case-sensitively.
  if (key.size() == 1) key[0] = static_cast<char>(g_ascii_tolower(key[0]));
  return modifiers + key;
}

}  // namespace

void GtkHost::setAlwaysOnTop(bool onTop) {
  if (window_) gtk_window_set_keep_above(window_, onTop);
}

void GtkHost::setInnerSize(uint32_t width, uint32_t height) {
  if (!window_) return;
  int scale = scaleOf(window_);
  // At scale 2 a request for 1500 x 1000 becomes 750 x 500. A width of 1 would divide down to 0,
  // which gtk_window_resize does not accept, hence the floor of 1.
  gtk_window_resize(window_, std::max<int>(1, static_cast<int>(width / static_cast<uint32_t>(scale))),
                    std::max<int>(1, static_cast<int>(height / static_cast<uint32_t>(scale))));
}

void GtkHost::setOuterPosition(int32_t x, int32_t y) {
  if (!window_) return;
  int scale = scaleOf(window_);
  // Signed division drops the fraction towards zero: at scale 2, x = -15 moves the window to -7.
  gtk_window_move(window_, x / scale, y / scale);
}

std::vector<MonitorRect> GtkHost::monitors() const {
  std::vector<MonitorRect> list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    // The 64-bit scale widens the products below before they are computed. Each monitor uses its
    // own factor, so one at x = 1920 with scale 2 is listed at 3840.
    int64_t scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    list.push_back(MonitorRect{area.x * scale, area.y * scale, area.width * scale, area.height * scale});
  }
  return list;
}

std::optional<MonitorRect> GtkHost::primaryMonitor() const {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // Covers both a missing display and a display that names no primary monitor.
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  int64_t scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return MonitorRect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

void GtkHost::focusWindow() {
  if (!window_) return;
  gtk_window_present(window_);
  // Presenting raises the window; the web view needs the keyboard focus as well for keys to reach
  // the page.
  if (view_) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool GtkHost::isFullscreen() const {
  // The GDK window exists only once the widget is realized; until then the answer is false. The
  // state is what the window manager last reported, so it can lag behind setFullscreen.
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
}

void GtkHost::setFullscreen(bool fullscreen) {
  if (!window_) return;
  if (fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

void GtkHost::minimizeWindow() {
  if (window_) gtk_window_iconify(window_);
}

void GtkHost::closeWindow() {
  // Acts like a click on the close button: delete-event handlers run and may still keep the window
  // open.
  if (window_) gtk_window_close(window_);
}

// Builds the complete new bar before touching the installed one, so an accelerator that cannot be
// parsed returns an error while the old menu and its shortcuts stay in place.
std::optional<std::string> GtkHost::installMenu(const MenuBar& menu) {
  if (!window_ || !box_) return std::string("Main window not found");
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : menu) {
    GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
    for (const auto& item : submenu.items) {
      GtkWidget* widget = nullptr;
      switch (item.kind) {
        case MenuItem::Kind::Separator: widget = gtk_separator_menu_item_new(); break;
        case MenuItem::Kind::Check:
          widget = gtk_check_menu_item_new_with_label(item.label.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
          break;
        case MenuItem::Kind::Plain: widget = gtk_menu_item_new_with_label(item.label.c_str()); break;
      }
      if (!item.accelerator.empty()) {
        guint key = 0;
        GdkModifierType modifiers{};
        std::string accelerator = gtkAccelerator(item.accelerator);
        gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
        // gtk_accelerator_parse signals failure by setting the key to zero.
        if (key == 0) {
          gtk_widget_destroy(bar);
          g_object_unref(accelerators);
          return "cannot parse the accelerator " + item.accelerator + " of " + item.id;
        }
        // The shortcut fires the same "activate" signal as a click, so both reach the one handler
        // connected below.
        gtk_widget_add_accelerator(widget, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
      }
      if (item.kind != MenuItem::Kind::Separator) {
        // The widget owns a copy of the id, because the handler runs long after the caller's menu
        // description may be gone.
        g_object_set_data_full(G_OBJECT(widget), "sorvel-menu-id", g_strdup(item.id.c_str()), g_free);
        // Connected after the initial check mark is set, so building the menu chooses nothing.
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer self) {
                           auto* host = static_cast<GtkHost*>(self);
                           const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), "sorvel-menu-id"));
                           if (id && host->config_.onMenu) host->config_.onMenu(id);
                         }),
                         this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(items), widget);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
  }
  if (menuBar_) gtk_widget_destroy(menuBar_);
  // The window holds its own reference to the group, so it is detached first and the host's
  // reference dropped second. Skipping the removal would leave one more group attached to the
  // window after each call.
  if (accelerators_) {
    gtk_window_remove_accel_group(window_, accelerators_);
    g_object_unref(accelerators_);
  }
  menuBar_ = bar;
  accelerators_ = accelerators;
  gtk_window_add_accel_group(window_, accelerators_);
  gtk_box_pack_start(box_, menuBar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menuBar_);
  return std::nullopt;
}

std::optional<std::string> GtkHost::openPrintDialog() {
  if (!view_ || !window_) return std::string("Main window not found");
  // The reference created here passes to the task below, which releases it even if the window has
  // gone by then. A successful return means the dialog is queued, not that anything was printed.
  WebKitPrintOperation* operation = webkit_print_operation_new(view_);
  if (!operation) return std::string("the web view cannot print");
  // The dialog runs its own loop; answer first, show it right after.
  runOnMain([this, operation] {
    if (window_) webkit_print_operation_run_dialog(operation, window_);
    g_object_unref(operation);
  });
  return std::nullopt;
}

std::optional<std::string> GtkHost::copyText(const std::string& text) {
  // GTK copies the text, so the caller's string may go away at once. The application then serves
  // pastes itself for as long as it owns the clipboard.
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return std::string("The clipboard is not available");
  // No gtk_clipboard_store here: it runs a nested main loop (up to 10 s with a
  // clipboard manager) in the middle of a command.
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  return std::nullopt;
}

}  // namespace sorvel::platform::linux_gtk
