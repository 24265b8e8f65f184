// What start-up takes from settings.json before the page runs: the window's
// place and size, always-on-top, and the menu language. Any failure means
// the defaults, silently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::app {

// Outer position and inner size in physical pixels.
struct WindowGeometry {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

struct StartupSettings {
  bool alwaysOnTop = false;
  std::optional<WindowGeometry> window;  // only with a non-zero width and height
  bool japaneseMenu = false;
  // A forced colour scheme ("light" or "dark"); nothing follows the system.
  // Applied before the page first paints, so a dark page never starts white.
  std::optional<std::string> theme;
};

// Parses the text of settings.json (or its absence).
StartupSettings parseStartupSettings(const std::optional<std::string>& text);

struct MonitorRect {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

// Where to move a restored window that no monitor shows enough of (at least
// 120 × 40 pixels), centred on the primary monitor; nothing when it is
// visible, or when there is no monitor to move it to.
std::optional<std::pair<int32_t, int32_t>> onScreenPosition(const WindowGeometry& window,
                                                            const std::vector<MonitorRect>& monitors,
                                                            const std::optional<MonitorRect>& primary);

}  // namespace sorvel::app
