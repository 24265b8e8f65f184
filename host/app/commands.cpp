#include "app/commands.h"

#include "fs/listing.h"
#include "fs/reading.h"
#include "fs/roots.h"
#include "fs/search.h"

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
              auto read = fs::readMarkdownFile(state.roots, stringArg(args, "path"));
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

void registerStartupCommands(channel::CommandTable& table, AppState& state) {
  table.add("take_pending_open_paths", {}, channel::immediate([&state](const Json&) {
              auto taken = state.pendingOpenPaths.with(
                  [](std::vector<std::string>& paths) { return std::exchange(paths, {}); });
              Json list = Json::array();
              for (auto& path : taken) list.push_back(std::move(path));
              return Answer::value(std::move(list));
            }));
}

}  // namespace

void registerCommands(channel::CommandTable& table, AppState& state) {
  registerRootCommands(table, state);
  registerFileCommands(table, state);
  registerStartupCommands(table, state);
}

}  // namespace sorvel::app
