// What the application needs from the desktop: one window with a web view that
// shows the embedded page, the command channel, events to the page and a task
// queue onto the main thread. `host/platform/linux/` implements it with GTK 3
// and WebKitGTK 4.1; nothing outside host/platform/ includes a toolkit header.
#pragma once

#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/channel.h"

namespace sorvel::platform {

// The page's origin and the local-file scheme through which it loads images.
inline constexpr std::string_view kPageScheme = "sorvel-app";
inline constexpr std::string_view kPageOrigin = "sorvel-app://localhost";
inline constexpr std::string_view kFileScheme = "sorvel-asset";

// Tasks run one after another, in the order they were posted, on a thread of
// the lane's own. Destroying the lane lets the running task finish, drops the
// tasks still waiting (on the destroying thread) and joins the thread.
class TaskLane {
 public:
  static std::unique_ptr<TaskLane> create();
  virtual ~TaskLane() = default;
  TaskLane(const TaskLane&) = delete;
  TaskLane& operator=(const TaskLane&) = delete;

  virtual void post(std::function<void()> task) = 0;

 protected:
  TaskLane() = default;
};

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 0;  // inner size, logical pixels
  int height = 0;
  int minWidth = 0;
  int minHeight = 0;
};

// Decides which files the local-file scheme serves.
struct FileAccess {
  // The canonical file that a URL path names, when it may be served.
  std::function<std::optional<std::string>(std::string_view urlPath)> resolve;
  // Whether a canonical path may be served (checked again on the opened file).
  std::function<bool(const std::string& canonical)> allows;
};

// A menu bar: submenus of plain items, check items and separators.
struct MenuItem {
  enum class Kind { Plain, Check, Separator };
  Kind kind = Kind::Plain;
  std::string id;
  std::string label;
  std::string accelerator;  // "CmdOrCtrl+Shift+W" style; empty for none
  bool checked = false;
};

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

using MenuBar = std::vector<Submenu>;

struct MonitorRect {
  int64_t x = 0, y = 0, width = 0, height = 0;  // physical pixels
};

struct HostConfig {
  std::string appName;
  std::string appVersion;
  std::string appId;  // reverse-domain application identifier
  std::string appWebsite;  // the product website's address
  WindowConfig window;
  std::string entryPage = "index.html";
  std::string contentSecurityPolicy;
  FileAccess fileAccess;
  const channel::CommandTable* commands = nullptr;  // outlives the host
  // Called on the main thread with the id of a chosen menu item.
  std::function<void(const std::string& id)> onMenu;
};

// Marks a start-up phase on the host's own clock. Under automation (a
// WebDriver session, as the start-up benchmark uses) the page receives each
// phase as a User Timing mark named "host:" + phase; otherwise it is dropped.
void markStartup(std::string_view phase);

class WebViewHost {
 public:
  // Creates the main window, hidden, and starts loading the entry page.
  static std::unique_ptr<WebViewHost> create(HostConfig config);

  virtual ~WebViewHost() = default;
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  virtual bool hasWindow(std::string_view label) const = 0;
  // Shows the main window and gives it focus.
  virtual void showWindow() = 0;

  // Sends an event to every listener of `name` in the page. Safe from any
  // thread; a failed delivery is ignored.
  virtual void emit(std::string_view name, const channel::Record& payload) = 0;

  // Runs `task` on the main thread, from any thread.
  virtual void runOnMain(std::function<void()> task) = 0;

  // Window operations on the main window; sizes and positions in physical
  // pixels. Failures are ignored (the window may be gone).
  virtual void setAlwaysOnTop(bool onTop) = 0;
  virtual void setInnerSize(uint32_t width, uint32_t height) = 0;
  virtual void setOuterPosition(int32_t x, int32_t y) = 0;
  virtual std::vector<MonitorRect> monitors() const = 0;
  virtual std::optional<MonitorRect> primaryMonitor() const = 0;
  virtual void focusWindow() = 0;
  virtual bool isFullscreen() const = 0;
  virtual void setFullscreen(bool fullscreen) = 0;
  virtual void minimizeWindow() = 0;
  virtual void closeWindow() = 0;
  // Forces "light" or "dark" on the window and the page's colour scheme, or
  // follows the system again (nothing).
  virtual void setTheme(const std::optional<std::string>& theme) = 0;

  // Replaces the window's menu bar; answers the reason when it cannot be built.
  virtual std::optional<std::string> installMenu(const MenuBar& menu) = 0;

  // Opens the web view's print dialog for the current page.
  virtual std::optional<std::string> openPrintDialog() = 0;

  // Replaces the clipboard's content with the text.
  virtual std::optional<std::string> copyText(const std::string& text) = 0;

  // Runs the event loop until the window closes or exit() is called; answers the exit code.
  virtual int run() = 0;
  virtual void exit(int code) = 0;

 protected:
  WebViewHost() = default;
};

}  // namespace sorvel::platform
