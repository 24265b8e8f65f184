// The application's fixed configuration: identity, main window, page policy.
#pragma once

#include <string>

#include "platform/platform.h"

namespace sorvel::app {

inline constexpr const char* kAppName = "Sorvel";
inline constexpr const char* kAppVersion = "1.0.0";

#ifndef SORVEL_APP_ID
#define SORVEL_APP_ID "app.sorvel.Sorvel"
#endif
inline constexpr const char* kAppId = SORVEL_APP_ID;

#ifndef SORVEL_WEBSITE
#define SORVEL_WEBSITE "https://sorvel.example.org/"
#endif
// The product website, a build setting; the page opens it and shows it in its about block.
inline constexpr const char* kAppWebsite = SORVEL_WEBSITE;

platform::WindowConfig mainWindowConfig();

// Scripts only from the page itself; images also from the local-file scheme
// (pictures inside the added folders) and data: URLs.
std::string contentSecurityPolicy();

}  // namespace sorvel::app
