// The native menu bar in English or Japanese, and what each choice does.
#pragma once

#include <string>

#include "app/app_state.h"
#include "platform/platform.h"

namespace sorvel::app {

// Japanese when the code is exactly "ja"; English for anything else.
bool isJapaneseMenu(const std::string& locale);

platform::MenuBar buildMenuBar(bool japanese, bool alwaysOnTop);

// Carries out a menu choice: window and application items here, the rest
// forwarded to the page as "sorvel://menu".
void handleMenuChoice(const std::string& id, AppState& state, platform::WebViewHost& host);

}  // namespace sorvel::app
