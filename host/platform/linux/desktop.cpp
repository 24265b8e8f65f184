// Linux forms of the desktop hand-offs: Visual Studio Code or the desktop's
// default application as the editor, the file manager over D-Bus, and the
// XDG config folder for data files. Programs are started from an argument
// vector, never through a shell.
#include "platform/desktop.h"

#include <gio/gio.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace sorvel::platform {
namespace {

template <class T>
struct GObjectDeleter {
  void operator()(T* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

std::string takeError(GError*& error) {
  std::string message = error ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// The first executable regular file named `name` in a folder of PATH.
std::optional<std::string> findOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate = folder + "/" + std::string(name);
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Starts a program detached (GLib reaps it through an intermediate child).
std::optional<std::string> spawnDetached(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_STDIN_FROM_DEV_NULL, nullptr, nullptr, nullptr,
                     &error)) {
    return takeError(error);
  }
  return std::nullopt;
}

bool isSorvel(GAppInfo* app) {
  const char* executable = g_app_info_get_executable(app);
  if (!executable) return false;
  std::string_view name(executable);
  auto slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return name == "sorvel";
}

// The desktop's default application for a content type, unless it is Sorvel.
GPtr<GAppInfo> defaultAppFor(const char* contentType) {
  GPtr<GAppInfo> app(g_app_info_get_default_for_type(contentType, FALSE));
  if (app && isSorvel(app.get())) app.reset();
  return app;
}

std::optional<std::string> launchWith(GAppInfo* app, const std::string& path) {
  GPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GList files{file.get(), nullptr, nullptr};
  GError* error = nullptr;
  if (!g_app_info_launch(app, &files, nullptr, &error)) return takeError(error);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> openInEditor(const std::string& path) {
  if (auto code = findOnPath("code")) return spawnDetached({*code, path});
  for (const char* type : {"text/markdown", "text/plain"}) {
    if (auto app = defaultAppFor(type)) return launchWith(app.get(), path);
  }
  return std::string("no editor found (install Visual Studio Code, or choose a default application for Markdown or text files)");
}

namespace {

// One reveal on its way through the bus or the launcher.
struct Reveal {
  std::string path;
  Finished done;

  void finish(std::optional<std::string> error) {
    Finished callback = std::move(done);
    delete this;
    callback(std::move(error));
  }

  // No file manager on the bus: open the containing folder instead.
  void openFolder() {
    GError* error = nullptr;
    gchar* folder = g_path_get_dirname(path.c_str());
    gchar* folderUri = g_filename_to_uri(folder, nullptr, &error);
    g_free(folder);
    if (!folderUri) return finish(takeError(error));
    g_app_info_launch_default_for_uri_async(
        folderUri, nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer self) {
          GError* error = nullptr;
          bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
          static_cast<Reveal*>(self)->finish(launched ? std::nullopt : std::optional(takeError(error)));
        },
        this);
    g_free(folderUri);
  }

  void showItem(GDBusConnection* bus) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return openFolder();
    const gchar* uris[] = {uri, nullptr};
    // A file manager that is not running is started by the bus; that may take
    // a while, and the answer is awaited without holding anything up.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 25000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer self) {
          auto* reveal = static_cast<Reveal*>(self);
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply) {
            g_variant_unref(reply);
            return reveal->finish(std::nullopt);
          }
          // Nobody offers the service: fall back to the folder. Anything else is
          // the file manager's own failure, reported as it gave it.
          bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
          if (absent) {
            g_clear_error(&error);
            return reveal->openFolder();
          }
          g_dbus_error_strip_remote_error(error);
          reveal->finish(takeError(error));
        },
        this);
    g_free(uri);
  }
};

}  // namespace

void revealInFileManager(const std::string& path, Finished done) {
  auto* reveal = new Reveal{path, std::move(done)};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer self) {
        auto* reveal = static_cast<Reveal*>(self);
        GError* error = nullptr;
        GPtr<GDBusConnection> bus(g_bus_get_finish(result, &error));
        g_clear_error(&error);
        if (!bus) return reveal->openFolder();
        reveal->showItem(bus.get());
      },
      reveal);
}

std::optional<std::string> userDataFolder(const std::string& appId, std::string& error) {
  std::string base;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome && configHome[0] == '/') {
    base = configHome;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd* user = ::getpwuid(::getuid());
      home = user ? user->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') {
      error = "neither XDG_CONFIG_HOME nor a home folder is set";
      return std::nullopt;
    }
    base = std::string(home) + "/.config";
  }
  return base + "/" + appId;
}

}  // namespace sorvel::platform
