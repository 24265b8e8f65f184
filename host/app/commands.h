// The application's named commands, as the page calls them over the channel.
#pragma once

#include "app/app_state.h"
#include "platform/channel.h"

namespace sorvel::app {

// Fills `table` with the commands that work on `state`. The state outlives
// the table.
void registerCommands(channel::CommandTable& table, AppState& state);

}  // namespace sorvel::app
