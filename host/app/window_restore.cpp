/*
 * Reads the start-up settings from stored JSON text and decides whether a restored window must be
 * moved. A missing or wrongly typed value leaves its own field unset or at its default while the
 * others are still read. The resulting geometry can then be checked against the monitors, where an
 * empty answer means the window stays put.
 */
#include "app/window_restore.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace sorvel::app {
namespace {

// Drops the fraction and clamps to the range of Int, because casting a double outside that range
// is undefined. For uint32_t, 1240.7 gives 1240, -5 gives 0 and 5e9 gives 4294967295.
template <class Int>
Int saturate(double value) {
  double truncated = std::trunc(value);
  // Written as a negation so that NaN, which fails every comparison, also ends at the minimum.
  if (!(truncated > static_cast<double>(std::numeric_limits<Int>::min()))) return std::numeric_limits<Int>::min();
  if (truncated >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(truncated);
}

// All four numbers or nothing: a partial geometry is not used.
std::optional<WindowGeometry> geometryOf(const nlohmann::json& window) {
  if (!window.is_object()) return std::nullopt;
  for (const char* key : {"x", "y", "width", "height"}) {
    auto it = window.find(key);
    if (it == window.end() || !it->is_number()) return std::nullopt;
  }
  WindowGeometry geometry{saturate<int32_t>(window["x"].get<double>()), saturate<int32_t>(window["y"].get<double>()),
                          saturate<uint32_t>(window["width"].get<double>()),
                          saturate<uint32_t>(window["height"].get<double>())};
  // Tested after the conversion, so a width of 0.5 or -5, now 0, is refused too.
  if (geometry.width == 0 || geometry.height == 0) return std::nullopt;
  return geometry;
}

}  // namespace

StartupSettings parseStartupSettings(const std::optional<std::string>& text) {
  StartupSettings settings;
  if (!text) return settings;
  auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_object()) return settings;
  if (auto it = json.find("alwaysOnTop"); it != json.end() && it->is_boolean()) settings.alwaysOnTop = it->get<bool>();
  if (auto it = json.find("window"); it != json.end()) settings.window = geometryOf(*it);
  if (auto it = json.find("locale"); it != json.end() && it->is_string()) {
    settings.japaneseMenu = it->get_ref<const std::string&>() == "ja";
  }
  if (auto it = json.find("theme"); it != json.end() && it->is_string()) {
    const auto& theme = it->get_ref<const std::string&>();
    if (theme == "light" || theme == "dark") settings.theme = theme;
  }
  return settings;
}

std::optional<std::pair<int32_t, int32_t>> onScreenPosition(const WindowGeometry& window,
                                                            const std::vector<MonitorRect>& monitors,
                                                            const std::optional<MonitorRect>& primary) {
  if (monitors.empty()) return std::nullopt;
  int64_t x = window.x, y = window.y, width = window.width, height = window.height;
  for (const auto& m : monitors) {
    // Length of the shared span, negative when the two are apart. A window at x 1200, 1240 wide,
    // on a monitor from 0 to 1920 gives 1920 - 1200 = 720.
    int64_t horizontal = std::min(m.x + m.width, x + width) - std::max(m.x, x);
    int64_t vertical = std::min(m.y + m.height, y + height) - std::max(m.y, y);
    // One monitor must show this much by itself; overlaps are not added up.
    if (vertical >= 40 && horizontal >= 120) return std::nullopt;
  }
  if (!primary) return std::nullopt;
  // Centred, but a window larger than the monitor starts at its top left corner: on a width of
  // 1920, 1240 gives an offset of 340 and 2000 gives 0.
  int64_t left = primary->x + std::max<int64_t>(0, (primary->width - width) / 2);
  int64_t top = primary->y + std::max<int64_t>(0, (primary->height - height) / 2);
  return std::pair{static_cast<int32_t>(left), static_cast<int32_t>(top)};
}

}  // namespace sorvel::app
