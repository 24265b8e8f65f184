// Fuzzes what the page can send: whole channel messages through the
// application's real command table, and path texts through the scope rule.
// The first byte chooses; the rest is the message or the path.
//
// Invariants checked on every input:
// - every message gets exactly one answer, and its envelope is valid JSON;
// - a path the scope accepts is absolute, canonical, and inside the root.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/commands.h"
#include "fs/paths.h"
#include "fs/roots.h"

namespace {

using namespace sorvel;

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "invariant broken: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

struct World {
  std::filesystem::path root;
  app::AppState state;
  app::HostLink link;
  app::DataFiles data{[]() -> Result<std::string> { return Failure{"no data folder while fuzzing"}; }};
  app::CommandWorkers workers;  // no lanes: every answer comes before dispatch returns
  channel::CommandTable table;

  World() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvel-fuzz-root-XXXXXX").string();
    root = std::filesystem::canonical(::mkdtemp(pattern.data()));
    std::filesystem::create_directories(root / "sub" / "deeper");
    std::ofstream(root / "a.md") << "# a\n";
    std::ofstream(root / "sub" / "b.markdown") << "b\n";
    std::ofstream(root / "plain.txt") << "text\n";
    std::filesystem::create_symlink("/etc", root / "outside");
    std::filesystem::create_symlink(root / "a.md", root / "sub" / "alias.md");
    // Relative paths in the seeds resolve inside the root.
    if (::chdir(root.c_str()) != 0) std::abort();
    // Nothing may start a program or reach a display while fuzzing.
    link.openInEditor = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    link.reveal = [](const std::string&, platform::Finished done) { done(std::nullopt); };
    app::registerCommands(table, state, link, data, workers);
    resetRoots();
  }

  // One root, whatever add_root and remove_root did in the previous input.
  void resetRoots() {
    state.roots.with([&](std::vector<fs::Path>& list) { list = {root}; });
  }
};

World& world() {
  static World* instance = new World();
  return *instance;
}

void fuzzMessage(World& w, std::string_view message) {
  int answers = 0;
  w.table.dispatchMessage(message, [&](channel::Answer answer) {
    ++answers;
    std::string text = channel::encodeAnswer(answer);
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("ok")) fail("envelope", text);
  });
  if (answers != 1) fail("answers", std::to_string(answers));
  w.resetRoots();
  // A watch set up by the input would outlive it: drop it.
  auto watcher = w.state.watcher.with([](auto& active) { return std::move(active); });
}

void fuzzScope(World& w, std::string_view text) {
  auto scoped = fs::checkScope(w.state.roots, text);
  if (scoped) {
    const std::string& path = scoped.value().native();
    if (path.empty() || path.front() != '/') fail("not absolute", path);
    if (!fs::pathContains(w.root, scoped.value())) fail("outside the root", path);
    for (std::string_view part : {"/./", "/../", "//"}) {
      if (path.find(part) != std::string::npos) fail("not canonical", path);
    }
    if (!fs::isInsideRoots(w.state.roots, scoped.value())) fail("scope disagrees", path);
  }
  std::string slash = fs::toSlashPath(fs::Path(std::string(text)));
  if (!fs::isValidUtf8(slash)) fail("path text is not UTF-8", slash);
  fs::Path path{std::string(text)};
  if (!fs::samePath(path, path)) fail("samePath is not reflexive", text);
  (void)fs::isMarkdownName(text);
  (void)fs::lastComponentText(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  World& w = world();
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    fuzzScope(w, rest);
  } else {
    fuzzMessage(w, rest);
  }
  return 0;
}
