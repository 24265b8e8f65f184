/*
 * Tests the search for Markdown files by name across the added roots. The query and each file's
 * path relative to its root are lowercased and compared as plain text, so folder names match too.
 * The walk visits roots in the order they were added, skips certain folders, and ends at limits on
 * depth and on matches. The result also tells whether it was cut short and how many folders were
 * skipped.
 */
#include "fs/search.h"

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace sorvel::fs {
namespace {

// Lets every folder become a root.
std::optional<std::string> allowAll(const Path&) { return std::nullopt; }

// Keeps the order of the matches, so the comparisons below check the walk order as well.
std::vector<std::string> rels(const FindResult& result) {
  std::vector<std::string> out;
  for (const auto& m : result.matches) out.push_back(m.rel);
  return out;
}

TEST(UnicodeLower, FullMappingWithFinalSigma) {
  EXPECT_EQ(unicodeLower("README.MD"), "readme.md");
  EXPECT_EQ(unicodeLower("ΟΔΟΣ"), "οδος");        // final capital sigma becomes ς
  EXPECT_EQ(unicodeLower("İ"), "i\u0307");          // full mapping, not just one code point
  EXPECT_EQ(unicodeLower("ÄÖÜ/Straße"), "äöü/straße");
}

TEST(FindFiles, MatchesWholeRelativePathInWalkOrder) {
  testing::TempTree tree;
  for (const char* f : {"a/guides/setup.md", "a/setup-notes/readme.md", "a/docs/readme.md", "a/Readme.MD",
                        "a/other.txt", "a/.git/readme.md", "a/node_modules/readme.md", "a/cache/readme.md",
                        "b/readme.md", "outside/readme.md", "a/ΟΔΟΣ/notes.md"})
    tree.file(f);
  // A tag file with this standard signature marks a cache folder, so cache/readme.md must not be
  // found. Hidden .git, node_modules and the linked folder are left out as well.
  tree.file("a/cache/CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55");
  tree.link("a/linked", tree.path("outside"));
  RootList roots;
  addRoot(roots, tree.text("a"), allowAll);
  addRoot(roots, tree.text("b"), allowAll);

  // Names sort without regard to case: "docs" comes before "Readme.MD", which byte order would
  // reverse. "setup" finds setup-notes/readme.md through its folder alone. A backslash is no
  // separator and "*" no wildcard, so both find nothing.
  struct Case {
    const char* query;
    std::vector<std::string> found;
  } cases[] = {
      {"README", {"docs/readme.md", "Readme.MD", "setup-notes/readme.md", "readme.md"}},
      {"setup", {"guides/setup.md", "setup-notes/readme.md"}},
      {"guides/set", {"guides/setup.md"}},
      {"guides\\set", {}},
      // Σ before "/" is word-final (ς); before ".md" it is not (σ).
      {"ΟΔΟΣ", {"ΟΔΟΣ/notes.md"}},
      {"οδος/", {"ΟΔΟΣ/notes.md"}},
      {"οδοσ", {}},
      {"*.md", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rels(findFiles(roots, c.query)), c.found) << c.query;

  // An empty query matches every Markdown file: five in the first root and one in the second.
  // Folders left out on purpose do not count as skipped.
  auto all = findFiles(roots, "");
  EXPECT_EQ(all.matches.size(), 6u);
  EXPECT_EQ(all.matches.back().root, tree.text("b"));
  EXPECT_EQ(all.matches.back().path, tree.text("b/readme.md"));
  EXPECT_EQ(all.matches.front().root, tree.text("a"));
  EXPECT_FALSE(all.truncated);
  EXPECT_EQ(all.skippedDirs, 0u);
}

TEST(FindFiles, MatchLimit) {
  // The limit is 2000 over all roots together. `truncated` is set only if something was left over:
  // with 1999 and 5 files, one from the second root fills the limit and four remain.
  struct Case {
    int first, second;  // Markdown files in the first and the second root
    size_t matches;
    bool truncated;
  } cases[] = {
      {2001, 0, 2000, true},
      {2000, 0, 2000, false},  // the 2000th match is the last entry examined
      {1999, 5, 2000, true},
      {2500, 3, 2000, true},
  };
  for (const auto& c : cases) {
    testing::TempTree tree;
    for (int i = 0; i < c.first; ++i) tree.file("one/n" + std::to_string(i) + ".md", "");
    for (int i = 0; i < c.second; ++i) tree.file("two/n" + std::to_string(i) + ".md", "");
    // With no files for the second root the folder would not exist, and adding it would fail.
    tree.dir("two");
    RootList roots;
    addRoot(roots, tree.text("one"), allowAll);
    addRoot(roots, tree.text("two"), allowAll);
    auto found = findFiles(roots, "n");
    EXPECT_EQ(found.matches.size(), c.matches) << c.first << "+" << c.second;
    EXPECT_EQ(found.truncated, c.truncated) << c.first << "+" << c.second;
    // The first root alone fills the limit here, so the last match must come from it.
    if (c.first >= 2000) {
      EXPECT_EQ(found.matches.back().root, tree.text("one"));
    }
  }
}

TEST(FindFiles, DepthLimitAndMissingRoots) {
  testing::TempTree tree;
  // found.md lies 16 folders below the root and is found. lost.md lies under x and 17 more, 18
  // folders in all, and is not.
  std::string sixteen = "root", seventeen = "root/x";
  for (int i = 1; i <= 16; ++i) sixteen += "/" + std::to_string(i);
  for (int i = 1; i <= 17; ++i) seventeen += "/" + std::to_string(i);
  tree.file(sixteen + "/found.md");
  tree.file(seventeen + "/lost.md");
  tree.dir("gone");
  RootList roots;
  addRoot(roots, tree.text("gone"), allowAll);
  addRoot(roots, tree.text("root"), allowAll);
  // Removed only after it was added, because a missing folder cannot become a root. The search has
  // to go on to the next root.
  std::filesystem::remove(tree.path("gone"));

  auto found = findFiles(roots, ".md");
  ASSERT_EQ(found.matches.size(), 1u);
  // Dropping the first 5 characters, "root/", leaves the path relative to the root.
  EXPECT_EQ(found.matches[0].rel, sixteen.substr(5) + "/found.md");
  EXPECT_EQ(found.skippedDirs, 1u);

  // Without roots the search gives an empty, complete result rather than an error.
  RootList none;
  auto empty = findFiles(none, "");
  EXPECT_TRUE(empty.matches.empty());
  EXPECT_FALSE(empty.truncated);
}

}  // namespace
}  // namespace sorvel::fs
