#include "app/startup.h"

#include "app/app_config.h"
#include "app/command_line.h"
#include "app/commands.h"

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
  return "default-src 'self'; connect-src 'self'; img-src 'self' " + fileScheme +
         ": data:; font-src 'self' data:; style-src 'self' 'unsafe-inline'";
}

void setUp(platform::WebViewHost& host, AppState& state, const std::vector<std::string>& argv) {
  auto paths = collectOpenPaths(argv);
  state.pendingOpenPaths.with([&](std::vector<std::string>& pending) {
    pending.insert(pending.end(), paths.begin(), paths.end());
  });

  if (host.hasWindow("main")) {
    // The stored place, size and always-on-top state are restored here once
    // settings are persisted; until then the window opens at the default place.
    host.showWindow();
  }
  // The native menu is built and installed here once it exists.
}

int runApplication(const std::vector<std::string>& argv) {
  AppState state;
  channel::CommandTable commands;
  registerCommands(commands, state);

  platform::HostConfig config;
  config.appName = kAppName;
  config.appVersion = kAppVersion;
  config.appId = kAppId;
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

  auto host = platform::WebViewHost::create(std::move(config));
  setUp(*host, state, argv);
  return host->run();
}

}  // namespace sorvel::app
