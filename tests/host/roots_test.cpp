/*
 * Tests the list of added folders and the checks that decide whether a path lies inside one of
 * them. Roots are stored in canonical form, so links, ".." and extra slashes lead to one entry,
 * while removal compares the stored text only. A path to be checked is resolved first and then
 * compared with the roots, so where a link leads counts and not where it stands. The cases use a
 * temporary tree with links pointing both inside and outside.
 */
#include "fs/roots.h"

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace sorvel::fs {
namespace {

// Stands in for the step that may refuse a folder; no value lets it pass.
std::optional<std::string> allowAll(const Path&) { return std::nullopt; }

// Works on a copy, so the checks never hold on to the list itself.
std::vector<Path> listOf(RootList& roots) { return roots.copy(); }

TEST(AddRoot, CanonicalFormAndDuplicatesThroughOtherSpellings) {
  testing::TempTree tree;
  tree.dir("notes/sub");
  tree.link("shortcut", tree.path("notes"));
  RootList roots;

  auto first = addRoot(roots, tree.text("notes"), allowAll);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value().path, tree.text("notes"));
  EXPECT_EQ(first.value().name, "notes");

  // All four spellings resolve to the same folder. For the link the name must still be "notes",
  // taken from the target and not from "shortcut". After five calls in all the list holds one
  // root.
  for (std::string spelling : {tree.text("notes") + "/", tree.text("notes/sub/.."), tree.text("shortcut"),
                               tree.text("notes") + "//"}) {
    auto again = addRoot(roots, spelling, allowAll);
    ASSERT_TRUE(again) << spelling;
    EXPECT_EQ(again.value().path, first.value().path) << spelling;
    EXPECT_EQ(again.value().name, "notes") << spelling;
  }
  EXPECT_EQ(listOf(roots).size(), 1u);
}

TEST(AddRoot, Failures) {
  testing::TempTree tree;
  tree.file("a.md");
  tree.dir("folder");
  RootList roots;

  auto missing = addRoot(roots, tree.text("missing"), allowAll);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot open folder: No such file or directory");

  auto file = addRoot(roots, tree.text("a.md"), allowAll);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Not a folder");

  // A returned text refuses the folder and becomes the end of the error message. The root must
  // then not stay in the list, which the last check confirms.
  auto refused = addRoot(roots, tree.text("folder"), [](const Path&) -> std::optional<std::string> {
    return "scope is full";
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to configure asset scope: scope is full");
  EXPECT_TRUE(listOf(roots).empty());
}

TEST(AddRoot, FileSystemRootIsNamedByItsPath) {
  RootList roots;
  // "/" has no last component to serve as a name, so the whole path is used.
  auto root = addRoot(roots, "/", allowAll);
  ASSERT_TRUE(root);
  EXPECT_EQ(root.value().path, "/");
  EXPECT_EQ(root.value().name, "/");
}

TEST(RemoveRoot, MatchesTheReturnedTextExactly) {
  testing::TempTree tree;
  tree.dir("a");
  tree.dir("b");
  RootList roots;
  auto a = addRoot(roots, tree.text("a"), allowAll).value();
  auto b = addRoot(roots, tree.text("b"), allowAll).value();

  // Removal does not resolve its argument: an added slash or a ".." makes the text differ, and
  // nothing happens. An unknown root is ignored without an error, so both roots remain.
  removeRoot(roots, a.path + "/");  // another spelling is not the returned text
  removeRoot(roots, tree.text("a/../a"));
  removeRoot(roots, "no such root");
  EXPECT_EQ(listOf(roots).size(), 2u);

  removeRoot(roots, a.path);
  ASSERT_EQ(listOf(roots).size(), 1u);
  EXPECT_EQ(listOf(roots)[0], Path(b.path));
}

TEST(CheckScope, Messages) {
  testing::TempTree tree;
  tree.file("docs/a.md");
  tree.file("docs2/a.md");
  tree.file("outside/secret.md");
  // One link leads out of the root and one to a file within it; only the second may pass.
  tree.link("docs/escape", tree.path("outside"));
  tree.link("docs/inner", tree.path("docs/a.md"));
  RootList roots;

  // With no roots even a path that does not exist is answered with "no folder".
  EXPECT_EQ(checkScope(roots, tree.text("does/not/exist")).error(), "No folder has been added");

  addRoot(roots, tree.text("docs"), allowAll);
  // docs2 begins with the same letters as docs but is a different folder, so a plain comparison of
  // text prefixes would wrongly let it in. In the last case a NUL follows a valid path: it must be
  // refused, since a C call would stop at the NUL and see docs/a.md.
  struct Case {
    std::string path;
    std::string error;  // empty: inside
  } cases[] = {
      {tree.text("docs/a.md"), ""},
      {tree.text("docs/../docs/a.md"), ""},
      {tree.text("docs/inner"), ""},
      {tree.text("docs"), ""},
      {tree.text("docs2/a.md"), "Path is outside the added folders"},
      {tree.text("docs/escape/secret.md"), "Path is outside the added folders"},
      {tree.text("docs/../outside/secret.md"), "Path is outside the added folders"},
      {tree.text("docs/missing.md"), "Cannot resolve path: No such file or directory"},
      {tree.text("docs/a.md") + std::string(1, '\0'), "Cannot resolve path: Invalid argument"},
  };
  for (const auto& c : cases) {
    auto scoped = checkScope(roots, c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(scoped) << c.path << ": " << (scoped ? "" : scoped.error());
    } else {
      ASSERT_FALSE(scoped) << c.path;
      EXPECT_EQ(scoped.error(), c.error) << c.path;
    }
  }
  // Success returns the resolved path, here the link's target, so later steps work on the real
  // file.
  EXPECT_EQ(checkScope(roots, tree.text("docs/inner")).value(), tree.path("docs/a.md"));
}

TEST(IsInsideRoots, NestedRootsAndEmptyList) {
  testing::TempTree tree;
  tree.file("outer/inner/a.md");
  RootList roots;
  // An empty list contains nothing, whatever the path.
  EXPECT_FALSE(isInsideRoots(roots, tree.path("outer/inner/a.md")));
  addRoot(roots, tree.text("outer"), allowAll);
  // A root inside another root is kept as an entry of its own. That is why a.md stays inside after
  // "outer" is removed, while "outer" itself no longer is.
  addRoot(roots, tree.text("outer/inner"), allowAll);
  EXPECT_EQ(listOf(roots).size(), 2u);
  EXPECT_TRUE(isInsideRoots(roots, tree.path("outer/inner/a.md")));
  removeRoot(roots, tree.text("outer"));
  EXPECT_TRUE(isInsideRoots(roots, tree.path("outer/inner/a.md")));
  EXPECT_FALSE(isInsideRoots(roots, tree.path("outer")));
}

}  // namespace
}  // namespace sorvel::fs
