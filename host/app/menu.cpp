/*
 * Builds the menu bar from one static table that holds both languages, and acts on the id of a
 * chosen item. The ids tie the two halves together: buildMenuBar copies them into the platform's
 * items, and handleMenuChoice compares them as text. A choice is either carried out on the host,
 * sent to the page as an event, or both.
 */
#include "app/menu.h"

#include <algorithm>
#include <array>

namespace sorvel::app {
namespace {

using Kind = platform::MenuItem::Kind;

struct Entry {
  Kind kind;
  const char* id;
  const char* english;
  const char* japanese;
  const char* accelerator;
};

struct Section {
  const char* english;
  const char* japanese;
  std::vector<Entry> entries;
};

// Empty strings rather than null pointers: buildMenuBar copies every field of an entry without
// looking at its kind.
constexpr Entry separator() { return {Kind::Separator, "", "", "", ""}; }

// Built on the first call and shared afterwards; buildMenuBar keeps its order. An id added here
// also needs a branch in handleMenuChoice or a place in kForwarded, or choosing it does nothing.
const std::vector<Section>& menuTable() {
  static const std::vector<Section> table = {
      {"File", "ファイル",
       {{Kind::Plain, "add-folder", "Add Folder…", "フォルダを追加…", "CmdOrCtrl+O"},
        separator(),
        {Kind::Plain, "print", "Print…", "プリント…", "CmdOrCtrl+P"},
        separator(),
        {Kind::Plain, "close-file", "Close File", "ファイルを閉じる", "CmdOrCtrl+W"},
        {Kind::Plain, "close-window", "Close Window", "ウインドウを閉じる", "Shift+CmdOrCtrl+W"},
        separator(),
        {Kind::Plain, "exit-app", "Exit", "終了", ""}}},
      {"Edit", "編集",
       {{Kind::Plain, "copy-markdown", "Copy as Markdown", "Markdownとしてコピー", "Shift+CmdOrCtrl+C"},
        separator(),
        {Kind::Plain, "select-all", "Select All", "すべてを選択", "CmdOrCtrl+A"}}},
      {"View", "表示",
       {{Kind::Plain, "toggle-sidebar", "Toggle Sidebar", "サイドバーを表示/非表示", "CmdOrCtrl+B"},
        {Kind::Plain, "toggle-right-pane", "Toggle Right Pane", "右ペインを表示/非表示", ""},
        {Kind::Plain, "toggle-outline", "Toggle Outline", "アウトラインを表示/非表示", ""},
        separator(),
        {Kind::Plain, "zoom-in", "Zoom In", "拡大", "CmdOrCtrl+="},
        {Kind::Plain, "zoom-out", "Zoom Out", "縮小", "CmdOrCtrl+-"},
        {Kind::Plain, "actual-size", "Actual Size", "実際のサイズ", "CmdOrCtrl+0"},
        separator(),
        {Kind::Plain, "toggle-fullscreen", "Toggle Full Screen", "フルスクリーンにする/解除", "F11"},
        separator(),
        {Kind::Check, "toggle-always-on-top", "Always on Top", "常に手前に表示", ""}}},
      {"Help", "ヘルプ", {{Kind::Plain, "help-website", "Sorvel Website", "Sorvel 公式サイト", ""}}},
  };
  return table;
}

// Ids the page receives with no work done here. "print" is left out because its own branch notes
// the time before sending the same event.
constexpr std::array kForwarded = {"add-folder",    "close-file", "select-all",  "copy-markdown",
                                   "toggle-sidebar", "toggle-right-pane", "toggle-outline", "zoom-in",
                                   "zoom-out",      "actual-size", "help-website"};

}  // namespace

bool isJapaneseMenu(const std::string& locale) { return locale == "ja"; }

platform::MenuBar buildMenuBar(bool japanese, bool alwaysOnTop) {
  platform::MenuBar bar;
  for (const auto& section : menuTable()) {
    platform::Submenu submenu{japanese ? section.japanese : section.english, {}};
    for (const auto& entry : section.entries) {
      platform::MenuItem item;
      item.kind = entry.kind;
      item.id = entry.id;
      item.label = japanese ? entry.japanese : entry.english;
      item.accelerator = entry.accelerator;
      // Every Check entry takes the one flag, which fits while "toggle-always-on-top" is the only
      // such entry; a second would need a state of its own.
      item.checked = entry.kind == Kind::Check && alwaysOnTop;
      submenu.items.push_back(std::move(item));
    }
    bar.push_back(std::move(submenu));
  }
  return bar;
}

void handleMenuChoice(const std::string& id, AppState& state, platform::WebViewHost& host) {
  if (id == "exit-app") {
    host.exit(0);
  } else if (id == "close-window") {
    host.closeWindow();
  } else if (id == "toggle-fullscreen") {
    // The current mode is asked of the host; AppState is not involved.
    host.setFullscreen(!host.isFullscreen());
  } else if (id == "toggle-always-on-top") {
    // The check item flips its own mark; the flag follows it.
    bool onTop = !state.alwaysOnTop.load();
    // Flag, window and page all get the same new value: if the flag was false, each is given true.
    state.alwaysOnTop.store(onTop);
    host.setAlwaysOnTop(onTop);
    host.emit("sorvel://always-on-top", onTop);
  } else if (id == "print") {
    // Stored before the event goes out, so whatever the page does in response finds the time
    // already set.
    state.printRequestedAt.with([](auto& at) { at = std::chrono::steady_clock::now(); });
    host.emit("sorvel://menu", id);
  } else if (std::find(kForwarded.begin(), kForwarded.end(), id) != kForwarded.end()) {
    host.emit("sorvel://menu", id);
  }
}

}  // namespace sorvel::app
