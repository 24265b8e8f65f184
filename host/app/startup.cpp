#include "app/startup.h"

#include "app/app_config.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/data_files.h"
#include "app/menu.h"
#include "app/window_restore.h"
#include "fs/paths.h"
#include "fs/reading.h"
#include "platform/desktop.h"

#include <iostream>
#include <stdexcept>

namespace sorvel::app {

platform::WindowConfig mainWindowConfig() {
  platform::WindowConfig window;
  window.label = "main";
  window.title = "Sorvel";
  window.width = 1240;
  window.height = 860;
  window.minWidth = 640;
  window.minHeight = 400;
  return window;
}

std::string contentSecurityPolicy() {
  const std::string fileScheme(platform::kFileScheme);
  // No frames at all: the command channel is reachable from every frame of
  // the page, so none may exist.
  return "default-src 'self'; connect-src 'self'; img-src 'self' " + fileScheme +
         ": data:; font-src 'self' data:; style-src 'self' 'unsafe-inline'; frame-src 'none'";
}

namespace {

// Puts the window back where the settings say, shows it, and makes sure it
// can be seen; the order matters so the window appears once, in place.
void restoreWindow(platform::WebViewHost& host, AppState& state, const StartupSettings& settings) {
  state.alwaysOnTop.store(settings.alwaysOnTop);
  host.setAlwaysOnTop(settings.alwaysOnTop);
  if (settings.window) {
    host.setInnerSize(settings.window->width, settings.window->height);
    host.setOuterPosition(settings.window->x, settings.window->y);
  }
  host.showWindow();
  if (settings.window) {
    std::vector<MonitorRect> monitors;
    for (const auto& m : host.monitors()) monitors.push_back({m.x, m.y, m.width, m.height});
    std::optional<MonitorRect> primary;
    if (auto p = host.primaryMonitor()) primary = MonitorRect{p->x, p->y, p->width, p->height};
    if (auto moved = onScreenPosition(*settings.window, monitors, primary)) {
      host.setOuterPosition(moved->first, moved->second);
    }
  }
  host.focusWindow();
}

}  // namespace

void setUp(platform::WebViewHost& host, AppState& state, const DataFiles& data, const std::vector<std::string>& argv) {
  auto paths = collectOpenPaths(argv);
  state.pendingOpenPaths.with([&](std::vector<std::string>& pending) {
    pending.insert(pending.end(), paths.begin(), paths.end());
  });

  // Any failure to read the settings means the defaults, silently. A file
  // larger than a save can produce is not Sorvel's and is not parsed.
  auto text = data.load(kSettingsFile, kSettingsLimit);
  std::optional<std::string> stored;
  if (text && text.value()) stored = *text.value();
  StartupSettings settings = parseStartupSettings(stored);
  // The page has not painted yet: its first frame is already in the stored scheme.
  if (settings.theme) host.setTheme(settings.theme);

  if (host.hasWindow("main")) restoreWindow(host, state, settings);

  if (auto error = host.installMenu(buildMenuBar(settings.japaneseMenu, state.alwaysOnTop.load()))) {
    throw std::runtime_error("cannot build the menu: " + *error);
  }
}

int runApplication(const std::vector<std::string>& argv) {
  platform::markStartup("main");
  AppState state;
  HostLink link;
  DataFiles data([]() -> Result<std::string> {
    std::string error;
    if (auto folder = platform::userDataFolder(kAppId, error)) return *folder;
    return Failure{error};
  });
  channel::CommandTable commands;
  // Slow commands answer from their lanes through the main loop.
  CommandWorkers workers([&link](std::function<void()> task) {
    if (link.host) link.host->runOnMain(std::move(task));
  });
  registerCommands(commands, state, link, data, workers);

  platform::HostConfig config;
  config.appName = kAppName;
  config.appVersion = kAppVersion;
  config.appId = kAppId;
  config.appWebsite = kAppWebsite;
  config.window = mainWindowConfig();
  config.contentSecurityPolicy = contentSecurityPolicy();
  config.commands = &commands;
  config.fileAccess.resolve = [&state](std::string_view urlPath) -> std::optional<std::string> {
    auto file = state.assetScope.resolve(urlPath);
    if (!file) return std::nullopt;
    return file.value().native();
  };
  config.fileAccess.allows = [&state](const std::string& canonical) {
    return state.assetScope.allows(canonical);
  };
  config.onMenu = [&state, &link](const std::string& id) {
    if (link.host) handleMenuChoice(id, state, *link.host);
  };

  // The page asks for the first file named on the command line only once its
  // script has loaded; by then the bytes are in memory.
  if (auto first = collectOpenPaths(argv); !first.empty()) {
    if (auto canonical = fs::canonicalPath(first.front())) state.readAhead.start(canonical.value(), fs::kMaxFileSize, [] { platform::markStartup("read-ahead-done"); });
  }
  auto host = platform::WebViewHost::create(std::move(config));
  link.host = host.get();
  try {
    setUp(*host, state, data, argv);
  } catch (const std::exception& e) {
    std::cerr << "sorvel: start-up failed: " << e.what() << std::endl;
    return 1;
  }
  int code = host->run();
  // Work still running would answer through the host, and a watch set up
  // late would outlive it: stop the lanes first.
  workers.stop();
  // The watcher's thread emits through the host: stop it before the host goes.
  auto watcher = state.watcher.with([](auto& active) { return std::move(active); });
  watcher.reset();
  link.host = nullptr;
  return code;
}

}  // namespace sorvel::app
