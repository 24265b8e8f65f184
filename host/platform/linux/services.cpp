// Platform services the page calls directly over the "sorvelPlatform" channel.
#include <gio/gio.h>

#include <memory>

#include "platform/linux/gtk_host.h"

namespace sorvel::platform::linux_gtk {
namespace {

using channel::Answer;
using channel::ArgType;
using channel::Json;

// Fills the command table with the handlers the page reaches by name for application identity,
// theme, window state, folder choice and URL opening. Most handlers answer before they return; the
// folder chooser keeps its respond callback and answers once the user has closed the dialog.
// Handlers that need the host capture it by reference, so it must outlive the table. Window
// geometry is multiplied by the scale factor into physical pixels, and a URL is launched only if
// its scheme is on the short list checked here.
bool isOpenableScheme(const std::string& url) {
  // Text without a scheme, such as a relative path, yields null here and is refused.
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme) return false;
  // Lowered so that "HTTPS:" matches too. The view below points into this buffer, so the
  // comparisons must finish before it is freed.
  gchar* lower = g_ascii_strdown(scheme, -1);
  std::string_view s(lower);
  bool allowed = s == "http" || s == "https" || s == "mailto" || s == "tel";
  g_free(lower);
  g_free(scheme);
  return allowed;
}

void registerAppServices(channel::CommandTable& table, GtkHost& host) {
  table.add("app.name", {}, channel::immediate([&host](const Json&) { return Answer::value(host.config().appName); }));
  table.add("app.version", {},
            channel::immediate([&host](const Json&) { return Answer::value(host.config().appVersion); }));
  table.add("app.website", {},
            channel::immediate([&host](const Json&) { return Answer::value(host.config().appWebsite); }));
  table.add("app.theme", {}, channel::immediate([&host](const Json&) { return Answer::value(host.effectiveTheme()); }));
  table.add("app.setTheme", {{"theme", ArgType::StringOrNull}}, channel::immediate([&host](const Json& args) {
              const Json& theme = args.at("theme");
              // Null means following the system. It has to be handled first, because the value is
              // read as a string further down.
              if (theme.is_null()) {
                host.setTheme(std::nullopt);
                return Answer::value();
              }
              const auto& name = theme.get_ref<const std::string&>();
              // The match is exact: "Dark" gets an error and the theme in force stays as it was.
              if (name != "light" && name != "dark") return Answer::error("Unknown theme: " + name);
              host.setTheme(name);
              return Answer::value();
            }));
}

void registerWindowServices(channel::CommandTable& table, GtkHost& host) {
  // Read again on each call, since the factor changes when the window moves to a monitor with
  // another scale. Call it only after the window check, as it uses the window unconditionally.
  auto scale = [&host] { return gtk_widget_get_scale_factor(GTK_WIDGET(host.window())); };
  auto noWindow = [] { return Answer::error("Main window not found"); };
  table.add("window.outerPosition", {}, channel::immediate([&host, scale, noWindow](const Json&) {
              if (!host.window()) return noWindow();
              int x = 0, y = 0;
              gtk_window_get_position(host.window(), &x, &y);
              // A window GTK places at 100, 50 is reported as 200, 100 at scale 2.
              return Answer::value(channel::Record{{"x", x * scale()}, {"y", y * scale()}});
            }));
  table.add("window.innerSize", {}, channel::immediate([&host, scale, noWindow](const Json&) {
              if (!host.window()) return noWindow();
              int width = 0, height = 0;
              gtk_window_get_size(host.window(), &width, &height);
              // Reverses the division in setInnerSize, apart from its rounding: at scale 2 a
              // requested width of 1501 is set as 750 and reported as 1500.
              return Answer::value(channel::Record{{"width", width * scale()}, {"height", height * scale()}});
            }));
  table.add("window.isFullscreen", {}, channel::immediate([&host, noWindow](const Json&) {
              // Unlike GtkHost::isFullscreen, which says false without a window, this tells the
              // page that the window is missing.
              if (!host.window()) return noWindow();
              GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(host.window()));
              bool fullscreen = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN);
              return Answer::value(fullscreen);
            }));
  table.add("window.isMaximized", {}, channel::immediate([&host, noWindow](const Json&) {
              if (!host.window()) return noWindow();
              // GTK returns an integer gboolean; the cast makes the page receive true or false
              // instead of a number.
              return Answer::value(static_cast<bool>(gtk_window_is_maximized(host.window())));
            }));
}

void registerChooserAndOpener(channel::CommandTable& table, GtkHost& host) {
  table.add("dialog.chooseFolder", {{"title", ArgType::OptionalString}},
            [&host](const Json& args, channel::Respond respond) {
              std::string title = args.contains("title") ? args.at("title").get<std::string>() : "";
              GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
                  title.c_str(), host.window(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
              gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
              // Start somewhere useful rather than in the list of recent files.
              gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), g_get_home_dir());
              // The handler returns long before the user decides, so the callback moves to the
              // heap. The dialog owns it from the next call on and deletes it when it is finalized
              // itself.
              auto* pending = new channel::Respond(std::move(respond));
              g_object_set_data_full(G_OBJECT(chooser), "respond", pending,
                                     +[](gpointer p) { delete static_cast<channel::Respond*>(p); });
              g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer) {
                                 auto* reply = static_cast<channel::Respond*>(
                                     g_object_get_data(G_OBJECT(dialog), "respond"));
                                 // Stays null when the user cancels, and also when the chosen
                                 // folder has no local path.
                                 channel::Record chosen = nullptr;
                                 if (response == GTK_RESPONSE_ACCEPT) {
                                   gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                                   if (path) chosen = std::string(path);
                                   g_free(path);
                                 }
                                 (*reply)(Answer::value(chosen));
                                 // Gives up the reference from gtk_file_chooser_native_new, and
                                 // the stored callback goes with the dialog. It must therefore
                                 // follow the reply.
                                 g_object_unref(dialog);
                               }),
                               nullptr);
              // Returns at once; the response arrives later through the main loop.
              gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
            });

  table.add("opener.openUrl", {{"url", ArgType::String}}, channel::immediate([](const Json& args) {
              const auto& url = args.at("url").get_ref<const std::string&>();
              // Both the scheme check and the launch read the URL as a C string, which ends at the
              // first NUL. Refusing embedded NULs ensures that they see the whole text.
              if (url.find('\0') != std::string::npos || !isOpenableScheme(url)) {
                return Answer::error("Failed to open URL: only http, https, mailto and tel addresses are opened");
              }
              GError* error = nullptr;
              if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
                // The message is copied before g_clear_error frees it.
                std::string message = error ? error->message : "unknown error";
                g_clear_error(&error);
                return Answer::error("Failed to open URL: " + message);
              }
              return Answer::value();
            }));
}

}  // namespace

// The window need not exist yet when this runs, because handlers ask the host for it on each call.
void registerPlatformServices(channel::CommandTable& table, GtkHost& host) {
  registerAppServices(table, host);
  registerWindowServices(table, host);
  registerChooserAndOpener(table, host);
}

}  // namespace sorvel::platform::linux_gtk
