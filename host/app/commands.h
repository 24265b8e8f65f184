// The application's named commands, as the page calls them over the channel.
#pragma once

#include "app/app_state.h"
#include "app/command_workers.h"
#include "app/data_files.h"
#include "platform/channel.h"
#include "platform/desktop.h"
#include "platform/platform.h"

namespace sorvel::app {

// The web-view host, once it exists: commands are registered before it is
// created, and answer "Main window not found" while it is missing.
struct HostLink {
  platform::WebViewHost* host = nullptr;
  // Hand-offs to other programs; replaced where nothing may be started.
  std::function<std::optional<std::string>(const std::string& path)> openInEditor = platform::openInEditor;
  std::function<void(const std::string& path, platform::Finished done)> reveal = platform::revealInFileManager;
};

// Fills `table` with the application's commands. Everything passed in
// outlives the table.
void registerCommands(channel::CommandTable& table, AppState& state, HostLink& link, const DataFiles& data,
                      CommandWorkers& workers);

}  // namespace sorvel::app
