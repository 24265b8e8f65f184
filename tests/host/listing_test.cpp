/*
 * Exercises folder listing on real temporary trees: what is filtered out, how names are sorted,
 * and where the limits cut in. Listing tests first add a root through addRoot and then call
 * listDir, which refuses paths outside the roots. The folder search behind hideEmpty is also
 * tested directly through containsMarkdown, whose allowance is shared state that shrinks from call
 * to call. A folder that cannot be proved empty stays visible, and the limit tests are built
 * around that rule.
 */
#include "fs/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fs/entries.h"
#include "temp_tree.h"

namespace sorvel::fs {
namespace {

// Start of a CACHEDIR.TAG file that marks its folder as a cache. Listings leave such a folder out.
constexpr std::string_view kTag = "Signature: 8a477f597d28d172789f06886806bc55";

// An empty optional raises no objection, so addRoot accepts whatever folder the test gives it.
std::optional<std::string> allowAll(const Path&) { return std::nullopt; }

std::vector<std::string> names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

struct Listed {
  std::vector<std::string> dirs, files;
  bool truncated;
};

// Reduces a listing to bare names for comparison. A failed listing is recorded as a test failure
// and comes back as empty lists with truncated false, so callers need no check of their own.
Listed list(RootList& roots, const std::string& path, bool hideEmpty) {
  auto listing = listDir(roots, path, hideEmpty);
  EXPECT_TRUE(listing) << (listing ? "" : listing.error());
  if (!listing) return {};
  return {names(listing.value().dirs), names(listing.value().files), listing.value().truncated};
}

// A chain of `levels` nested folders below `base`, with `leaf` written in the deepest.
void nest(const testing::TempTree& tree, const std::string& base, int levels, const std::string& leaf) {
  std::string rel = base;
  // nest(tree, "a", 2, "x.md") creates a/1/2/x.md.
  for (int i = 1; i <= levels; ++i) rel += "/" + std::to_string(i);
  tree.file(rel + "/" + leaf);
}

// Names are compared as bytes with ASCII letters folded to lower case: "_" sorts before "a",
// whereas folding to upper case would put it after "z". Digits are not read as numbers, so 10
// precedes 2, and the bytes of "é" lie above ASCII. Names that fold alike keep their input order,
// hence a.md before A.md.
TEST(NameOrder, AsciiCaseFoldedBytesStable) {
  std::vector<Entry> entries;
  for (const char* n : {"a.md", "B.md", "_x.md", "10.md", "2.md", "zeta.md", "A.md", "é.md", "b"})
    entries.push_back({n, EntryKind::Other});
  sortByName(entries);
  std::vector<std::string> sorted;
  for (auto& e : entries) sorted.push_back(e.name);
  EXPECT_EQ(sorted, (std::vector<std::string>{"10.md", "2.md", "_x.md", "a.md", "A.md", "b", "B.md", "zeta.md",
                                              "é.md"}));
}

// The dot counts at the start of a name and node_modules in that exact case. The empty name must
// be handled as well.
TEST(SkippedNames, HiddenAndNodeModules) {
  for (const char* n : {".git", ".vscode", ".md", "node_modules"}) EXPECT_TRUE(isSkippedName(n)) << n;
  for (const char* n : {"Node_Modules", "", "a.md", "x.git"}) EXPECT_FALSE(isSkippedName(n)) << n;
}

TEST(ListDir, FiltersSortsAndBuildsPaths) {
  testing::TempTree tree;
  for (const char* f : {"root/b.md", "root/A.markdown", "root/notes.txt", "root/.hidden.md", "root/sub/x.md",
                        "root/.git/x.md", "root/node_modules/x.md", "root/Node_Modules/x.md", "root/cache/x.md",
                        "root/fake-cache/x.md", "elsewhere/y.md", "root/dir.md/inside.md"})
    tree.file(f);
  // Text after the signature is allowed; the start of the file decides.
  tree.file("root/cache/CACHEDIR.TAG", std::string(kTag) + "\n# extra");
  // A tag file with the wrong signature does not make its folder a cache, so fake-cache is listed.
  tree.file("root/fake-cache/CACHEDIR.TAG", "Signature: not the right one at all.......");
  // Neither link may show up in the listing, even though one leads to a folder and the other to a
  // Markdown file.
  tree.link("root/linked", tree.path("elsewhere"));
  tree.link("root/linked.md", tree.path("elsewhere/y.md"));
  ::mkfifo(tree.text("root/pipe.md").c_str(), 0600);
  RootList roots;
  addRoot(roots, tree.text("root"), allowAll);

  auto listing = listDir(roots, tree.text("root"), false);
  ASSERT_TRUE(listing);
  EXPECT_EQ(names(listing.value().dirs), (std::vector<std::string>{"dir.md", "fake-cache", "Node_Modules", "sub"}));
  // pipe.md is a FIFO and is listed for its name. Opening it to look inside could block the
  // listing.
  EXPECT_EQ(names(listing.value().files), (std::vector<std::string>{"A.markdown", "b.md", "pipe.md"}));
  EXPECT_FALSE(listing.value().truncated);
  EXPECT_EQ(listing.value().files[1].path, tree.text("root/b.md"));
  EXPECT_EQ(listing.value().dirs[3].path, tree.text("root/sub"));
}

TEST(ListDir, Errors) {
  testing::TempTree tree;
  tree.file("root/a.md");
  tree.file("other/b.md");
  RootList roots;
  // Asked before any root is added, when even an existing folder is refused with its own message.
  EXPECT_EQ(listDir(roots, tree.text("root"), false).error(), "No folder has been added");
  addRoot(roots, tree.text("root"), allowAll);
  EXPECT_EQ(listDir(roots, tree.text("other"), false).error(), "Path is outside the added folders");
  // A file within a root passes the containment check and fails when it is read as a directory.
  EXPECT_EQ(listDir(roots, tree.text("root/a.md"), false).error(), "Failed to read directory: Not a directory");
  if (::geteuid() != 0) {  // root reads any folder
    tree.dir("root/locked");
    ::chmod(tree.text("root/locked").c_str(), 0);
    EXPECT_EQ(listDir(roots, tree.text("root/locked"), false).error(),
              "Failed to read directory: Permission denied");
  }
}

// The limit of 500 counts entries before the Markdown filter. With 499 Markdown files and an image
// the folder holds exactly 500 entries and nothing is cut; with 500 and an image the image is
// entry 501, so the listing is truncated although no Markdown file is lost.
TEST(ListDir, TruncatesAtTheEntryLimit) {
  struct Case {
    int markdown;
    const char* extra;  // one more entry after them all, or none
    size_t files;
    bool truncated;
  } cases[] = {
      {500, nullptr, 500, false},
      {500, "zz-image.png", 500, true},  // left out by the filter, yet unexamined
      {501, nullptr, 500, true},
      {499, "zz-image.png", 499, false},
  };
  for (const auto& c : cases) {
    testing::TempTree tree;
    for (int i = 0; i < c.markdown; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "root/f%04d.md", i);
      tree.file(name, "");
    }
    if (c.extra) tree.file(std::string("root/") + c.extra, "");
    RootList roots;
    addRoot(roots, tree.text("root"), allowAll);
    auto got = list(roots, tree.text("root"), false);
    EXPECT_EQ(got.files.size(), c.files) << c.markdown << " " << (c.extra ? c.extra : "");
    EXPECT_EQ(got.truncated, c.truncated) << c.markdown << " " << (c.extra ? c.extra : "");
  }
}

TEST(ListDir, HideEmptyProvesEmptinessWithinTheLimits) {
  testing::TempTree tree;
  nest(tree, "root/deep16", 16, "found.md");   // the sub-folder is depth 0, the deepest folder depth 16
  nest(tree, "root/deep17", 17, "lost.md");    // beyond the depth limit: undecided, still shown
  nest(tree, "root/deep17-empty", 17, "x.png");
  tree.file("root/images/a.png");
  tree.file("root/images/more/b.jpg");
  tree.dir("root/nothing");
  tree.file("root/hidden-only/.secret.md");
  tree.file("root/cached-inside/cache/x.md");
  // The search skips cache folders as the listing does, so x.md beside this tag does not keep
  // cached-inside visible.
  tree.file("root/cached-inside/cache/CACHEDIR.TAG", kTag);
  tree.file("root/linked-only/readme.txt");
  // The link leads to a folder with Markdown deep inside. linked-only is still hidden, because the
  // search does not follow links.
  tree.link("root/linked-only/link", tree.path("root/deep16"));
  RootList roots;
  addRoot(roots, tree.text("root"), allowAll);

  auto shown = list(roots, tree.text("root"), true).dirs;
  // deep17-empty holds just an image but stays, since the search stops before reaching it and
  // cannot tell.
  EXPECT_EQ(shown, (std::vector<std::string>{"deep16", "deep17", "deep17-empty"}));
  auto all = list(roots, tree.text("root"), false).dirs;
  EXPECT_EQ(all.size(), 8u);
}

TEST(ContainsMarkdown, DepthAndAllowance) {
  testing::TempTree tree;
  nest(tree, "a", 16, "x.md");
  size_t plenty = 2000;
  EXPECT_EQ(containsMarkdown(tree.text("a"), 0, plenty), Contains::Yes);
  nest(tree, "b", 17, "x.md");
  // The allowance is passed by reference and the first call has spent part of it, so it is filled
  // up again.
  plenty = 2000;
  EXPECT_EQ(containsMarkdown(tree.text("b"), 0, plenty), Contains::Undecided);

  // Files of a folder are looked at before its sub-folders, and every entry
  // read counts against the allowance.
  tree.file("c/1.txt");
  tree.file("c/2.txt");
  tree.file("c/sub/z.md");
  // Folder c itself has three entries, 1.txt, 2.txt and sub. They use up the allowance, and z.md
  // in sub would be the fourth.
  size_t tight = 3;
  EXPECT_EQ(containsMarkdown(tree.text("c"), 0, tight), Contains::Undecided);
  size_t enough = 4;
  EXPECT_EQ(containsMarkdown(tree.text("c"), 0, enough), Contains::Yes);
  EXPECT_EQ(enough, 0u);

  tree.dir("empty");
  size_t none = 0;
  // An empty folder has no entry to charge, so it is proved empty even with nothing left.
  EXPECT_EQ(containsMarkdown(tree.text("empty"), 0, none), Contains::No);
  // A folder that cannot be read is not proof of emptiness.
  EXPECT_EQ(containsMarkdown(tree.text("missing"), 0, plenty), Contains::Undecided);
}

TEST(ListDir, SpentBudgetKeepsLaterFoldersShown) {
  testing::TempTree tree;
  // Ten folders of 2000 non-Markdown files spend the listing's 20000 entries.
  for (int d = 0; d < 10; ++d) {
    for (int f = 0; f < 2000; ++f) tree.file("root/a" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", "");
  }
  tree.file("root/b-later/only.png");
  tree.dir("root/c-empty");
  RootList roots;
  addRoot(roots, tree.text("root"), allowAll);
  auto shown = list(roots, tree.text("root"), true).dirs;
  // The ten a folders are proved empty with the last of the budget and hidden. b-later has an
  // entry that can no longer be read, so it is undecided and shown, while c-empty needs no budget
  // and is hidden.
  EXPECT_EQ(shown, (std::vector<std::string>{"b-later"}));
}

TEST(ListDir, InvalidUtf8NamesAreReplaced) {
  testing::TempTree tree;
  tree.file(std::string("root/bad\xff.md"));
  RootList roots;
  addRoot(roots, tree.text("root"), allowAll);
  auto listing = listDir(roots, tree.text("root"), false);
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing.value().files.size(), 1u);
  // The stray byte becomes one replacement character, and the file still passes the Markdown
  // filter.
  EXPECT_EQ(listing.value().files[0].name, "bad\uFFFD.md");
}

}  // namespace
}  // namespace sorvel::fs
