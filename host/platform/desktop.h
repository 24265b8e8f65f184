// Handing files to other programs, and where per-user data lives.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sorvel::platform {

// Opens the file in the user's editor without waiting for it. Answers the
// reason when no editor could be started.
std::optional<std::string> openInEditor(const std::string& path);

// Called once, on the main thread, with nothing or the reason of a failure.
using Finished = std::function<void(std::optional<std::string> error)>;

// Shows the file selected in the file manager (or, when no file manager
// offers that, opens its folder). Returns at once; `done` learns how the file
// manager or the launch answered.
void revealInFileManager(const std::string& path, Finished done);

// The per-user folder for the application's data files, or the reason it
// cannot be determined (in `error`).
std::optional<std::string> userDataFolder(const std::string& appId, std::string& error);

}  // namespace sorvel::platform
