/*
 * Checks the application layer without opening a window: which arguments become open paths, what
 * commands answer and change, whether the embedded page unpacks, and whether both menu languages
 * agree. The command tests go through a CommandTable bound to one AppState, so a test can call a
 * command and then inspect the state, or prepare the state and then call. Temporary trees supply
 * the files, and commands answer before dispatch returns, so no test has to wait.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/menu.h"
#include "platform/embedded.h"
#include "temp_tree.h"

namespace sorvel::app {
namespace {

using channel::Answer;
using channel::Json;
using channel::Record;

TEST(CollectOpenPaths, KeepsExistingMarkdownFilesInOrder) {
  testing::TempTree tree;
  tree.file("notes.MD");
  tree.file("b.markdown");
  tree.file("plain.txt");
  tree.dir("folder.md");
  tree.link("alias.md", tree.path("b.markdown"));

  auto paths = collectOpenPaths({"sorvel", tree.text("notes.MD"), tree.text("folder.md"), tree.text("plain.txt"),
                                 tree.text("missing.md"), tree.text("b.markdown"), tree.text("notes.MD"),
                                 tree.text("alias.md"), ""});
  // The folder, the text file, the missing path and the empty argument drop out. Duplicates stay,
  // and alias.md is reported as its target, so b.markdown appears twice.
  std::vector<std::string> expected = {tree.text("notes.MD"), tree.text("b.markdown"), tree.text("notes.MD"),
                                       tree.text("b.markdown")};
  EXPECT_EQ(paths, expected);
  EXPECT_TRUE(collectOpenPaths({"sorvel"}).empty());
  // The list may lack even a program name.
  EXPECT_TRUE(collectOpenPaths({}).empty());
}

// Member order matters: config comes before data, whose function reads it, and table comes last,
// so it is destroyed before the state its commands use.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { registerCommands(table, state, link, data, workers); }

  Answer call(const std::string& name, Json args = Json::object()) {
    std::optional<Answer> answer;
    table.dispatch(name, args, [&](Answer a) { answer = std::move(a); });
    // A command that never answers shows up as a failed answer here, instead of an access to an
    // empty optional.
    return answer.value_or(Answer::error("no answer"));
  }

  testing::TempTree config;
  AppState state;
  HostLink link;
  DataFiles data{[this]() -> Result<std::string> { return config.text("sorvel"); }};
  CommandWorkers workers;  // no lanes: every command answers before dispatch returns
  channel::CommandTable table;
};

TEST_F(CommandsTest, AddAndRemoveRootGrantFileAccess) {
  testing::TempTree tree;
  tree.file("notes/pic.png", "png");
  // The trailing slash is deliberate: the root must be stored as "notes" without it, and its name
  // taken from the last folder.
  Answer added = call("add_root", {{"path", tree.text("notes/")}});
  ASSERT_TRUE(added.ok) << added.payload;
  // Fields in the record's own order, not sorted: the page stores what it receives.
  EXPECT_EQ(added.payload.dump(), R"({"path":")" + tree.text("notes") + R"(","name":"notes"})");
  EXPECT_TRUE(state.assetScope.resolve(tree.text("notes/pic.png")));

  EXPECT_EQ(call("add_root", {{"path", tree.text("notes/pic.png")}}).payload, "Not a folder");
  EXPECT_TRUE(call("remove_root", {{"path", tree.text("notes")}}).ok);
  EXPECT_TRUE(state.roots.copy().empty());
  // Grants outlive the root for the life of the process.
  EXPECT_TRUE(state.assetScope.resolve(tree.text("notes/pic.png")));
}

TEST_F(CommandsTest, TakePendingOpenPathsEmptiesTheList) {
  EXPECT_EQ(call("take_pending_open_paths").payload, Record::array());
  // Two equal paths show that the list is handed over as it stands, without removing duplicates.
  // The call after that must find it empty, so no path is opened twice.
  state.pendingOpenPaths.with([](auto& paths) { paths = {"/a.md", "/a.md"}; });
  EXPECT_EQ(call("take_pending_open_paths").payload, (Record{"/a.md", "/a.md"}));
  EXPECT_EQ(call("take_pending_open_paths").payload, Record::array());
}

TEST(EmbeddedPage, EveryFileInflatesToItsSize) {
  auto files = embedded::files();
  ASSERT_FALSE(files.empty());
  ASSERT_NE(embedded::find("index.html"), nullptr);
  EXPECT_EQ(embedded::find("missing.html"), nullptr);
  for (const auto& file : files) {
    // Compares the unpacked length with the recorded rawSize, so stale or truncated data for a
    // single file is caught and named.
    auto bytes = embedded::inflate(file);
    ASSERT_TRUE(bytes) << file.path;
    EXPECT_EQ(bytes->size(), file.rawSize) << file.path;
  }
  auto index = embedded::inflate(*embedded::find("index.html"));
  EXPECT_NE(index->find("id=\"root\""), std::string::npos);
  EXPECT_EQ(index->find("<script>"), std::string::npos) << "no inline script may ship";
}

}  // namespace
}  // namespace sorvel::app

namespace sorvel::app {
namespace {

TEST(MenuBar, BothLanguagesShareIdsAndAccelerators) {
  // The first argument selects Japanese and the second sets the always-on-top check mark. Both
  // differ between the two bars, and neither may affect ids, accelerators or kinds.
  auto english = buildMenuBar(false, false);
  auto japanese = buildMenuBar(true, true);
  // Asserted rather than expected, because the loops below index both bars with the same numbers.
  ASSERT_EQ(english.size(), 4u);
  ASSERT_EQ(japanese.size(), english.size());
  std::vector<std::string> titles, jaTitles;
  for (size_t s = 0; s < english.size(); ++s) {
    titles.push_back(english[s].title);
    jaTitles.push_back(japanese[s].title);
    ASSERT_EQ(english[s].items.size(), japanese[s].items.size());
    for (size_t i = 0; i < english[s].items.size(); ++i) {
      // The menu handler receives only the id, so an id that varied with the language would break
      // its action in one of them.
      EXPECT_EQ(english[s].items[i].id, japanese[s].items[i].id);
      EXPECT_EQ(english[s].items[i].accelerator, japanese[s].items[i].accelerator);
      EXPECT_EQ(english[s].items[i].kind, japanese[s].items[i].kind);
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Help"}));
  EXPECT_EQ(jaTitles, (std::vector<std::string>{"ファイル", "編集", "表示", "ヘルプ"}));
  EXPECT_EQ(english[0].items[0].label, "Add Folder…");
  EXPECT_EQ(japanese[0].items[0].label, "フォルダを追加…");
  const auto& onTop = japanese[2].items.back();
  EXPECT_EQ(onTop.id, "toggle-always-on-top");
  EXPECT_EQ(onTop.kind, platform::MenuItem::Kind::Check);
  EXPECT_TRUE(onTop.checked);
  EXPECT_FALSE(english[2].items.back().checked);
  // Only the exact code "ja" matches: neither another case nor a region suffix is accepted.
  for (const char* code : {"en", "", "JA", "fr", "ja-JP"}) EXPECT_FALSE(isJapaneseMenu(code)) << code;
  EXPECT_TRUE(isJapaneseMenu("ja"));
}

}  // namespace
}  // namespace sorvel::app
