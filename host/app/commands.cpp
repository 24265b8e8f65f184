#include "app/commands.h"

#include "fs/roots.h"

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
  registerStartupCommands(table, state);
}

}  // namespace sorvel::app
