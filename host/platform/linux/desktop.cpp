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

std::optional<std::string> revealInFileManager(const std::string& path) {
  GError* error = nullptr;
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  g_clear_error(&error);
  if (bus) {
    // Ask only when a file manager answers on the bus (running or activatable),
    // so that the folder fallback below still gets its chance.
    GVariant* owner = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.FileManager1"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000,
        nullptr, &error);
    gboolean hasOwner = FALSE;
    if (owner) {
      g_variant_get(owner, "(b)", &hasOwner);
      g_variant_unref(owner);
    }
    g_clear_error(&error);
    if (hasOwner) {
      gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
      if (uri) {
        const gchar* uris[] = {uri, nullptr};
        g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
        g_free(uri);
        return std::nullopt;
      }
    }
  }
  // No file manager on the bus: open the containing folder instead.
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* folderUri = g_filename_to_uri(folder, nullptr, &error);
  g_free(folder);
  if (!folderUri) return takeError(error);
  bool opened = g_app_info_launch_default_for_uri(folderUri, nullptr, &error);
  g_free(folderUri);
  if (!opened) return takeError(error);
  return std::nullopt;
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
