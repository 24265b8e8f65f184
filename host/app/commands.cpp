#include "app/commands.h"

#include <chrono>
#include <iostream>

#include "app/menu.h"
#include "fs/listing.h"
#include "fs/reading.h"
#include "fs/roots.h"
#include "fs/search.h"
#include "fs/watching.h"
#include "platform/desktop.h"

namespace sorvel::app {
namespace {

using channel::Answer;
using channel::ArgType;
using channel::Json;

Json toJson(const fs::Root& root) {
  Json record = Json::object();
  record["path"] = root.path;
  record["name"] = root.name;
  return record;
}

const std::string& stringArg(const Json& args, const char* name) {
  return args.at(name).get_ref<const std::string&>();
}

void registerRootCommands(channel::CommandTable& table, AppState& state) {
  table.add("add_root", {{"path", ArgType::String}}, channel::immediate([&state](const Json& args) {
              auto grant = [&state](const fs::Path& folder) -> std::optional<std::string> {
                state.assetScope.grant(folder);
                return std::nullopt;
              };
              auto root = fs::addRoot(state.roots, stringArg(args, "path"), grant);
              if (!root) return Answer::error(root.error());
              return Answer::value(toJson(root.value()));
            }));

  table.add("remove_root", {{"path", ArgType::String}}, channel::immediate([&state](const Json& args) {
              fs::removeRoot(state.roots, stringArg(args, "path"));
              return Answer::value();
            }));
}

Json entriesJson(const std::vector<fs::DirEntry>& entries) {
  Json list = Json::array();
  for (const auto& entry : entries) list.push_back(Json{{"path", entry.path}, {"name", entry.name}});
  return list;
}

void registerFileCommands(channel::CommandTable& table, AppState& state) {
  table.add("list_dir", {{"path", ArgType::String}, {"hideEmpty", ArgType::Bool}},
            channel::immediate([&state](const Json& args) {
              auto listing = fs::listDir(state.roots, stringArg(args, "path"), args.at("hideEmpty").get<bool>());
              if (!listing) return Answer::error(listing.error());
              const auto& found = listing.value();
              return Answer::value(Json{{"dirs", entriesJson(found.dirs)},
                                        {"files", entriesJson(found.files)},
                                        {"truncated", found.truncated}});
            }));

  table.add("find_files", {{"query", ArgType::String}}, channel::immediate([&state](const Json& args) {
              auto found = fs::findFiles(state.roots, stringArg(args, "query"));
              Json matches = Json::array();
              for (auto& match : found.matches) {
                matches.push_back(Json{{"path", std::move(match.path)}, {"rel", std::move(match.rel)},
                                       {"root", std::move(match.root)}});
              }
              return Answer::value(Json{{"matches", std::move(matches)},
                                        {"truncated", found.truncated},
                                        {"skippedDirs", found.skippedDirs}});
            }));

  table.add("read_markdown_file", {{"path", ArgType::String}}, channel::immediate([&state](const Json& args) {
              auto read = fs::readMarkdownFile(state.roots, stringArg(args, "path"), &state.readAhead);
              if (!read.ok) {
                Json params = Json::object();
                for (const auto& [key, value] : read.error.params) params[key] = value;
                return Answer::error(
                    Json{{"code", read.error.code}, {"params", std::move(params)}, {"message", read.error.message}});
              }
              return Answer::value(Json{{"path", std::move(read.content.path)},
                                        {"content", std::move(read.content.content)},
                                        {"size", read.content.size}});
            }));

  table.add("stat_file", {{"path", ArgType::String}}, channel::immediate([&state](const Json& args) {
              return Answer::value(fs::statFile(state.roots, stringArg(args, "path")));
            }));

  table.add("classify_paths", {{"paths", ArgType::StringArray}}, channel::immediate([](const Json& args) {
              auto classes = fs::classifyPaths(args.at("paths").get<std::vector<std::string>>());
              Json list = Json::array();
              for (auto& item : classes) list.push_back(Json{{"path", std::move(item.path)}, {"kind", item.kind}});
              return Answer::value(std::move(list));
            }));
}

void registerWatchCommand(channel::CommandTable& table, AppState& state, HostLink& link) {
  table.add("watch_files", {{"paths", ArgType::StringArray}}, channel::immediate([&state, &link](const Json& args) {
              // Called on the watcher's thread; the host's emit is safe from any thread.
              platform::WebViewHost* host = link.host;
              auto emit = [host](std::string_view event, const Json& payload) {
                if (host) host->emit(event, payload);
              };
              auto error = fs::watchFiles(state.roots, state.watcher,
                                          args.at("paths").get<std::vector<std::string>>(), emit);
              return error ? Answer::error(*error) : Answer::value();
            }));
}

void registerStartupCommands(channel::CommandTable& table, AppState& state) {
  table.add("take_pending_open_paths", {}, channel::immediate([&state](const Json&) {
              auto taken = state.pendingOpenPaths.with(
                  [](std::vector<std::string>& paths) { return std::exchange(paths, {}); });
              Json list = Json::array();
              for (auto& path : taken) list.push_back(std::move(path));
              return Answer::value(std::move(list));
            }));
}

void registerDataCommands(channel::CommandTable& table, const DataFiles& data) {
  auto load = [&data](const char* file) {
    return channel::immediate([&data, file](const Json&) {
      auto text = data.load(file);
      if (!text) return Answer::error(text.error());
      return text.value() ? Answer::value(*text.value()) : Answer::value();
    });
  };
  auto save = [&data](const char* file, size_t limit) {
    return channel::immediate([&data, file, limit](const Json& args) {
      auto saved = data.save(file, stringArg(args, "data"), limit);
      return saved ? Answer::value() : Answer::error(saved.error());
    });
  };
  table.add("load_settings", {}, load(kSettingsFile));
  table.add("load_session", {}, load(kSessionFile));
  table.add("save_settings", {{"data", ArgType::String}}, save(kSettingsFile, kSettingsLimit));
  table.add("save_session", {{"data", ArgType::String}}, save(kSessionFile, kSessionLimit));
}

constexpr auto kPrintRequestLifetime = std::chrono::seconds(30);

void registerDesktopCommands(channel::CommandTable& table, AppState& state, HostLink& link) {
  // Scoped commands hand on the canonical path, never the page's spelling.
  auto scoped = [&state](const char* failure, auto act) {
    return channel::immediate([&state, failure, act](const Json& args) {
      auto path = fs::checkScope(state.roots, stringArg(args, "path"));
      if (!path) return Answer::error(path.error());
      if (auto error = act(path.value().native())) return Answer::error(failure + *error);
      return Answer::value();
    });
  };
  auto copy = [&link](const std::string& text) -> std::optional<std::string> {
    if (!link.host) return std::string("Main window not found");
    return link.host->copyText(text);
  };

  table.add("open_in_editor", {{"path", ArgType::String}},
            scoped("Failed to launch editor: ", [](const std::string& path) { return platform::openInEditor(path); }));
  table.add("reveal_in_finder", {{"path", ArgType::String}},
            scoped("Failed to run explorer: ",
                   [](const std::string& path) { return platform::revealInFileManager(path); }));
  table.add("copy_path", {{"path", ArgType::String}},
            scoped("Failed to copy: ", [copy](const std::string& path) { return copy(fs::toSlashPath(path)); }));
  table.add("copy_text", {{"text", ArgType::String}}, channel::immediate([copy](const Json& args) {
              if (auto error = copy(stringArg(args, "text"))) return Answer::error("Failed to copy: " + *error);
              return Answer::value();
            }));

  table.add("print_webview", {}, channel::immediate([&state, &link](const Json&) {
              // A Print choice serves one print at most, and only for a while.
              bool fresh = state.printRequestedAt.with([](auto& at) {
                auto taken = std::exchange(at, std::nullopt);
                return taken && std::chrono::steady_clock::now() - *taken < kPrintRequestLifetime;
              });
              if (!fresh) return Answer::value();
              if (!link.host || !link.host->hasWindow("main")) return Answer::error("Main window not found");
              if (auto error = link.host->openPrintDialog()) return Answer::error("Failed to open print panel: " + *error);
              return Answer::value();
            }));

  table.add("hide_main_window", {}, channel::immediate([&link](const Json&) {
              if (link.host) link.host->minimizeWindow();
              return Answer::value();
            }));

  table.add("set_menu_locale", {{"locale", ArgType::String}}, channel::immediate([&state, &link](const Json& args) {
              bool japanese = isJapaneseMenu(stringArg(args, "locale"));
              bool onTop = state.alwaysOnTop.load();
              if (!link.host) return Answer::error("Failed to switch menu language: the event loop has ended");
              platform::WebViewHost* host = link.host;
              host->runOnMain([host, japanese, onTop] {
                // Failures stay on the host: the old menu simply remains.
                if (!host->hasWindow("main")) {
                  std::cerr << "[sorvel] set_menu failed: Main window not found" << std::endl;
                } else if (auto error = host->installMenu(buildMenuBar(japanese, onTop))) {
                  std::cerr << "[sorvel] menu rebuild failed: " << *error << std::endl;
                }
              });
              return Answer::value();
            }));
}

}  // namespace

void registerCommands(channel::CommandTable& table, AppState& state, HostLink& link, const DataFiles& data) {
  registerRootCommands(table, state);
  registerFileCommands(table, state);
  registerWatchCommand(table, state, link);
  registerStartupCommands(table, state);
  registerDataCommands(table, data);
  registerDesktopCommands(table, state, link);
}

}  // namespace sorvel::app
