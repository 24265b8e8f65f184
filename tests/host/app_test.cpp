#include <gtest/gtest.h>

#include <optional>

#include "app/app_state.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "platform/embedded.h"
#include "temp_tree.h"

namespace sorvel::app {
namespace {

using channel::Answer;
using channel::Json;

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
  std::vector<std::string> expected = {tree.text("notes.MD"), tree.text("b.markdown"), tree.text("notes.MD"),
                                       tree.text("b.markdown")};
  EXPECT_EQ(paths, expected);
  EXPECT_TRUE(collectOpenPaths({"sorvel"}).empty());
  EXPECT_TRUE(collectOpenPaths({}).empty());
}

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { registerCommands(table, state); }

  Answer call(const std::string& name, Json args = Json::object()) {
    std::optional<Answer> answer;
    table.dispatch(name, args, [&](Answer a) { answer = std::move(a); });
    return answer.value_or(Answer::error("no answer"));
  }

  AppState state;
  channel::CommandTable table;
};

TEST_F(CommandsTest, AddAndRemoveRootGrantFileAccess) {
  testing::TempTree tree;
  tree.file("notes/pic.png", "png");
  Answer added = call("add_root", {{"path", tree.text("notes/")}});
  ASSERT_TRUE(added.ok) << added.payload;
  EXPECT_EQ(added.payload, (Json{{"path", tree.text("notes")}, {"name", "notes"}}));
  EXPECT_TRUE(state.assetScope.resolve(tree.text("notes/pic.png")));

  EXPECT_EQ(call("add_root", {{"path", tree.text("notes/pic.png")}}).payload, "Not a folder");
  EXPECT_TRUE(call("remove_root", {{"path", tree.text("notes")}}).ok);
  EXPECT_TRUE(state.roots.copy().empty());
  // Grants outlive the root for the life of the process.
  EXPECT_TRUE(state.assetScope.resolve(tree.text("notes/pic.png")));
}

TEST_F(CommandsTest, TakePendingOpenPathsEmptiesTheList) {
  EXPECT_EQ(call("take_pending_open_paths").payload, Json::array());
  state.pendingOpenPaths.with([](auto& paths) { paths = {"/a.md", "/a.md"}; });
  EXPECT_EQ(call("take_pending_open_paths").payload, (Json{"/a.md", "/a.md"}));
  EXPECT_EQ(call("take_pending_open_paths").payload, Json::array());
}

TEST(EmbeddedPage, EveryFileInflatesToItsSize) {
  auto files = embedded::files();
  ASSERT_FALSE(files.empty());
  ASSERT_NE(embedded::find("index.html"), nullptr);
  EXPECT_EQ(embedded::find("missing.html"), nullptr);
  for (const auto& file : files) {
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
