// Process start-up: configuration, state, command table, window, set-up step.
#pragma once

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/data_files.h"
#include "platform/platform.h"

namespace sorvel::app {

// Runs Sorvel until its window closes; answers the process exit code.
int runApplication(const std::vector<std::string>& argv);

// The set-up step, run once the window exists (hidden) and the page is loading.
// Throws when the menu cannot be built: start-up is then abandoned.
void setUp(platform::WebViewHost& host, AppState& state, const DataFiles& data, const std::vector<std::string>& argv);

}  // namespace sorvel::app
