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
using channel::Record;
using Lane = CommandWorkers::Lane;

Record toRecord(const fs::Root& root) { return Record{{"path", root.path}, {"name", root.name}}; }

const std::string& stringArg(const Json& args, const char* name) {
  return args.at(name).get_ref<const std::string&>();
}

// Small enough to read and escape on the main thread in well under a millisecond.
constexpr uint64_t kReadAtOnceLimit = 128 * 1024;

Answer readAnswer(fs::ReadResult read) {
  if (!read.ok) {
    Record params = Record::object();
    for (const auto& [key, value] : read.error.params) params[key] = value;
    return Answer::error(
        Record{{"code", read.error.code}, {"params", std::move(params)}, {"message", read.error.message}});
  }
  return Answer::value(Record{
      {"path", std::move(read.content.path)}, {"content", std::move(read.content.content)}, {"size", read.content.size}});
}

void registerRootCommands(channel::CommandTable& table, AppState& state) {
  table.add("add_root", {{"path", ArgType::String}}, channel::immediate([&state](const Json& args) {
              auto grant = [&state](const fs::Path& folder) -> std::optional<std::string> {
                state.assetScope.grant(folder);
                return std::nullopt;
              };
              auto root = fs::addRoot(state.roots, stringArg(args, "path"), grant);
              if (!root) return Answer::error(root.error());
              return Answer::value(toRecord(root.value()));
            }));

  table.add("remove_root", {{"path", ArgType::String}}, channel::immediate([&state](const Json& args) {
              fs::removeRoot(state.roots, stringArg(args, "path"));
              return Answer::value();
            }));
}

Record entriesRecord(const std::vector<fs::DirEntry>& entries) {
  Record list = Record::array();
  for (const auto& entry : entries) list.push_back(Record{{"path", entry.path}, {"name", entry.name}});
  return list;
}

void registerFileCommands(channel::CommandTable& table, AppState& state, CommandWorkers& workers) {
  // A folder may hold a million entries, and the hide-empty scans read up to
  // 20000 more: listings run on the files lane.
  table.add("list_dir", {{"path", ArgType::String}, {"hideEmpty", ArgType::Bool}},
            [&state, &workers](const Json& args, channel::Respond respond) {
              auto list = [&state, path = stringArg(args, "path"), hideEmpty = args.at("hideEmpty").get<bool>()] {
                auto listing = fs::listDir(state.roots, path, hideEmpty);
                if (!listing) return Answer::error(listing.error());
                const auto& found = listing.value();
                return Answer::value(Record{{"dirs", entriesRecord(found.dirs)},
                                            {"files", entriesRecord(found.files)},
                                            {"truncated", found.truncated}});
              };
              workers.answerLater(Lane::Files, "list_dir", std::move(list), std::move(respond));
            });

  // A walk of every root can take seconds. Each search supersedes the one
  // before it: the older walk stops at its next step and answers what it
  // found so far with `truncated` set, before the newer walk starts (the
  // lane keeps them in order), so the newest answer always arrives last.
  table.add("find_files", {{"query", ArgType::String}}, [&state, &workers](const Json& args, channel::Respond respond) {
    uint64_t search = workers.startSearch();
    auto find = [&state, &workers, search, query = stringArg(args, "query")] {
      auto found = fs::findFiles(state.roots, query, [&workers, search] { return workers.superseded(search); });
      Record matches = Record::array();
      for (auto& match : found.matches) {
        matches.push_back(Record{{"path", std::move(match.path)}, {"rel", std::move(match.rel)},
                                 {"root", std::move(match.root)}});
      }
      return Answer::value(Record{{"matches", std::move(matches)},
                                  {"truncated", found.truncated},
                                  {"skippedDirs", found.skippedDirs}});
    };
    workers.answerLater(Lane::Search, "find_files", std::move(find), std::move(respond));
  });

  // A file of up to 8 MiB, read again after short pauses when a tool that
  // replaces it leaves it missing for a moment, then escaped for the page:
  // the read lane does all of it. A small file that is there is read where
  // the call arrives: the trip to the lane and back to the main thread
  // costs more than such a read, and it is the trip a reload waits for.
  // Only while no read waits on the lane, so answers keep their order.
  table.add("read_markdown_file", {{"path", ArgType::String}},
            [&state, &workers](const Json& args, channel::Respond respond) {
              const std::string& path = stringArg(args, "path");
              if (workers.idle(Lane::Read)) {
                if (auto read = fs::readSmallMarkdownFile(state.roots, path, kReadAtOnceLimit, &state.readAhead)) {
                  respond(readAnswer(std::move(*read)));
                  return;
                }
              }
              auto work = [&state, path] { return readAnswer(fs::readMarkdownFile(state.roots, path, &state.readAhead)); };
              workers.answerLater(Lane::Read, "read_markdown_file", std::move(work), std::move(respond));
            });

  table.add("stat_file", {{"path", ArgType::String}}, channel::immediate([&state](const Json& args) {
              return Answer::value(fs::statFile(state.roots, stringArg(args, "path")));
            }));

  // A drop can name thousands of paths, each resolved and examined.
  table.add("classify_paths", {{"paths", ArgType::StringArray}},
            [&workers](const Json& args, channel::Respond respond) {
              auto classify = [paths = args.at("paths").get<std::vector<std::string>>()] {
                auto classes = fs::classifyPaths(paths);
                Record list = Record::array();
                for (auto& item : classes) {
                  list.push_back(Record{{"path", std::move(item.path)}, {"kind", item.kind}});
                }
                return Answer::value(std::move(list));
              };
              workers.answerLater(Lane::Files, "classify_paths", std::move(classify), std::move(respond));
            });
}

void registerWatchCommand(channel::CommandTable& table, AppState& state, HostLink& link, CommandWorkers& workers) {
  // Thousands of open files mean thousands of folders to resolve and watch;
  // a lane of its own keeps the calls in order (the last one wins) without
  // holding up other commands.
  table.add("watch_files", {{"paths", ArgType::StringArray}},
            [&state, &link, &workers](const Json& args, channel::Respond respond) {
              // Called on the watcher's thread; the host's emit is safe from any thread.
              platform::WebViewHost* host = link.host;
              auto emit = [host](std::string_view event, const Record& payload) {
                if (host) host->emit(event, payload);
              };
              auto watch = [&state, emit, paths = args.at("paths").get<std::vector<std::string>>()] {
                auto error = fs::watchFiles(state.roots, state.watcher, paths, emit);
                return error ? Answer::error(*error) : Answer::value();
              };
              workers.answerLater(Lane::Watch, "watch_files", std::move(watch), std::move(respond));
            });
}

void registerStartupCommands(channel::CommandTable& table, AppState& state) {
  table.add("take_pending_open_paths", {}, channel::immediate([&state](const Json&) {
              auto taken = state.pendingOpenPaths.with(
                  [](std::vector<std::string>& paths) { return std::exchange(paths, {}); });
              Record list = Record::array();
              for (auto& path : taken) list.push_back(std::move(path));
              return Answer::value(std::move(list));
            }));
}

void registerDataCommands(channel::CommandTable& table, const DataFiles& data) {
  auto load = [&data](const char* file, size_t limit) {
    return channel::immediate([&data, file, limit](const Json&) {
      auto text = data.load(file, limit);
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
  table.add("load_settings", {}, load(kSettingsFile, kSettingsLimit));
  table.add("load_session", {}, load(kSessionFile, kSessionLimit));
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
            scoped("Failed to launch editor: ", [&link](const std::string& path) { return link.openInEditor(path); }));
  // The file manager's answer comes later; the main thread goes on meanwhile.
  table.add("reveal_in_finder", {{"path", ArgType::String}},
            [&state, &link](const Json& args, channel::Respond respond) {
              auto path = fs::checkScope(state.roots, stringArg(args, "path"));
              if (!path) return respond(Answer::error(path.error()));
              link.reveal(path.value().native(), [respond](std::optional<std::string> error) {
                respond(error ? Answer::error("Failed to run explorer: " + *error) : Answer::value());
              });
            });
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

void registerCommands(channel::CommandTable& table, AppState& state, HostLink& link, const DataFiles& data,
                      CommandWorkers& workers) {
  registerRootCommands(table, state);
  registerFileCommands(table, state, workers);
  registerWatchCommand(table, state, link, workers);
  registerStartupCommands(table, state);
  registerDataCommands(table, data);
  registerDesktopCommands(table, state, link);
}

}  // namespace sorvel::app
