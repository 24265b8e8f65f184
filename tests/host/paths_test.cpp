/*
 * Checks the path helpers, mostly as pure text functions on fixed strings. canonicalPath is the
 * exception: it resolves against the file system and so runs on a temporary tree with real links.
 */
#include "fs/paths.h"

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace sorvel::fs {
namespace {

TEST(IsMarkdownFile, ExtensionRules) {
  // The extension is taken from the last component and needs something before its dot: "..md" has
  // a stem of one dot, while ".md" is a hidden file without extension. "/a.md/" ends in an empty
  // component.
  struct Case {
    const char* path;
    bool markdown;
  } cases[] = {
      {"README.md", true},        {"notes.Markdown", true},   {"README.MD", true},
      {"/a/b/c.mD", true},        {"..md", true},             {"dir.md/x.txt", false},
      {"a.mdx", false},           {"a.md.txt", false},        {"a.", false},
      {".md", false},             {".markdown", false},       {"md", false},
      {"/a.md/", false},          {"a.m d", false},           {"a.markdow", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isMarkdownFile(c.path), c.markdown) << c.path;
}

TEST(Containment, IsComponentWise) {
  // "/docs2" begins with the text "/docs" but is another component, so a plain prefix test would
  // be wrong. Case matters, repeated slashes do not.
  struct Case {
    const char* root;
    const char* path;
    bool inside;
  } cases[] = {
      {"/docs", "/docs", true},          {"/docs", "/docs/a/b.md", true},  {"/docs/", "/docs//a.md", true},
      {"/docs", "/docs2/a.md", false},   {"/docs", "/doc", false},         {"/docs/a", "/docs", false},
      {"/", "/anything/at/all", true},   {"/Docs", "/docs/a.md", false},   {"/docs", "docs/a.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pathContains(c.root, c.path), c.inside) << c.root << " ⊇ " << c.path;
  EXPECT_TRUE(samePath("/a//b/", "/a/b"));
  EXPECT_FALSE(samePath("/a/b", "/a/B"));
}

TEST(ToSlashPath, ReplacesInvalidUtf8) {
  EXPECT_EQ(toSlashPath("/notes/日本語.md"), "/notes/日本語.md");
  EXPECT_EQ(toSlashPath("/a\\b"), "/a\\b");  // a backslash is an ordinary name character here
  // Literals are split after a hex escape where a hex digit follows: in the next check, \x81 and
  // "a" written together would be read as one escape.
  EXPECT_EQ(toSlashPath(std::string("/x\xff" "y")), "/x\uFFFDy");
  // A truncated three-byte sequence is one replacement, then the next character.
  EXPECT_EQ(lossyUtf8("\xE3\x81" "a"), "\uFFFD" "a");
  // Overlong and surrogate encodings are invalid byte by byte.
  EXPECT_EQ(lossyUtf8("\xC0\xAF"), "\uFFFD\uFFFD");
  EXPECT_EQ(lossyUtf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
}

TEST(CanonicalPath, ResolvesLinksDotsAndReportsErrors) {
  testing::TempTree tree;
  tree.file("real/a.md");
  tree.link("alias", tree.path("real"));
  auto viaLink = canonicalPath(tree.text("alias/../real/./a.md"));
  ASSERT_TRUE(viaLink) << viaLink.error();
  // The comparison holds as long as the tree's own path contains no links.
  EXPECT_EQ(viaLink.value(), tree.path("real/a.md"));
  auto throughLink = canonicalPath(tree.text("alias/a.md"));
  ASSERT_TRUE(throughLink);
  EXPECT_EQ(throughLink.value(), tree.path("real/a.md"));

  auto missing = canonicalPath(tree.text("nope.md"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  // A NUL must not cut the path short to an existing file.
  auto withNul = canonicalPath(tree.text("real/a.md") + std::string("\0/../x", 6));
  // The length 6 is needed: without it the literal would end at its leading NUL and the path would
  // be the valid one.
  EXPECT_FALSE(withNul);
  EXPECT_FALSE(canonicalPath(""));
}

TEST(LastComponentText, RootHasNoName) {
  EXPECT_EQ(lastComponentText("/home/me/notes"), "notes");
  // The root has no last component, so its whole text is used as the name.
  EXPECT_EQ(lastComponentText("/"), "/");
}

}  // namespace
}  // namespace sorvel::fs
