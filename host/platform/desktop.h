// Handing files to other programs, and where per-user data lives.
#pragma once

#include <optional>
#include <string>

namespace sorvel::platform {

// Opens the file in the user's editor without waiting for it. Answers the
// reason when no editor could be started.
std::optional<std::string> openInEditor(const std::string& path);

// Shows the file selected in the file manager (or at least its folder).
std::optional<std::string> revealInFileManager(const std::string& path);

// The per-user folder for the application's data files, or the reason it
// cannot be determined (in `error`).
std::optional<std::string> userDataFolder(const std::string& appId, std::string& error);

}  // namespace sorvel::platform
