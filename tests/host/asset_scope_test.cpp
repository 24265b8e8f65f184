/*
 * Checks how a URL path is turned into a file that may be served. Escapes are decoded first, and
 * the result must then lead to a regular file below a granted folder. The temporary tree has links
 * pointing inside and outside that folder, so what counts is where a path ends, not how it is
 * spelt.
 */
#include "fs/asset_scope.h"

#include <gtest/gtest.h>

#include "temp_tree.h"

namespace sorvel::fs {
namespace {

TEST(PercentDecode, EscapesAndMalformedInput) {
  // The three escapes E6 97 A5 are the UTF-8 bytes of one character.
  EXPECT_EQ(percentDecode("/a%20b/%E6%97%A5.png"), "/a b/日.png");
  EXPECT_EQ(percentDecode("/%2e%2e/x"), "/../x");
  EXPECT_FALSE(percentDecode("/a%2"));
  EXPECT_FALSE(percentDecode("/a%zz"));
  EXPECT_FALSE(percentDecode("/a%"));
  // C file functions stop at a NUL, so they would open "/a.png" here although the name ends in
  // ".txt".
  EXPECT_FALSE(percentDecode("/a.png%00.txt"));
}

TEST(AssetScope, ServesOnlyRegularFilesInsideGrantedFolders) {
  testing::TempTree tree;
  tree.file("root/img/a.png", "png");
  tree.file("root/with space.png", "png");
  tree.file("other/b.png", "png");
  tree.link("root/escape.png", tree.path("other/b.png"));
  tree.link("root/inner.png", tree.path("root/img/a.png"));
  AssetScope scope;

  EXPECT_FALSE(scope.resolve(tree.text("root/img/a.png"))) << "nothing is granted yet";
  scope.grant(tree.path("root"));

  auto encoded = [](std::string path) {
    std::string out;
    for (char c : path) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
  };
  // "root/%2e%2e/other/b.png" starts with the granted folder but decodes to a path into "other",
  // so it must be refused.
  struct Case {
    std::string urlPath;
    bool served;
  } cases[] = {
      {tree.text("root/img/a.png"), true},
      {encoded(tree.text("root/with space.png")), true},
      {tree.text("root/inner.png"), true},
      {tree.text("root/img/%2e%2e/img/a.png"), true},
      {tree.text("root/img"), false},               // a folder
      {tree.text("root/escape.png"), false},        // link leading outside
      {tree.text("other/b.png"), false},            // outside
      {tree.text("root/%2e%2e/other/b.png"), false},
      {tree.text("root/../other/b.png"), false},
      {tree.text("root/missing.png"), false},
      {"relative/a.png", false},
      {tree.text("root/img/a.png") + "%00", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(scope.resolve(c.urlPath)), c.served) << c.urlPath;
  EXPECT_TRUE(scope.allows(tree.path("root/img/a.png")));
  EXPECT_FALSE(scope.allows(tree.path("other/b.png")));
}

}  // namespace
}  // namespace sorvel::fs
