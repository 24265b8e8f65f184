/*
 * Tests the functions that turn a path into file content or a structured error: the full read with
 * its scope check, the quick read for small files, and the lower-level read that takes an already
 * resolved path. Each error is checked by code, message and parameters, since callers receive all
 * three. The quick read is compared field by field with the full read, so the two have to change
 * together. The last test covers stat and classification, which answer for odd paths instead of
 * failing. Files, links and pipes are made in a temporary tree for each test.
 */
#include "fs/reading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "temp_tree.h"

namespace sorvel::fs {
namespace {

// Accepts every folder as a root, since no value means no objection.
std::optional<std::string> allowAll(const Path&) { return std::nullopt; }

TEST(FormatMegabytes, OneDecimalTiesToEven) {
  // One megabyte is 1048576 bytes. 8650752 is exactly 8.25 of them, a true tie, and goes to the
  // even digit: 8.2, not 8.3. 8388609 is one byte over 8 and still prints 8.0, while 9000000 is
  // about 8.58 and prints 8.6.
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {{9000000, "8.6"}, {8650752, "8.2"}, {8388609, "8.0"}, {8703181, "8.3"}, {1048576 * 100, "100.0"}};
  for (const auto& c : cases) EXPECT_EQ(formatMegabytes(c.bytes), c.text) << c.bytes;
}

class ReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.dir("root");
    addRoot(roots, tree.text("root"), allowAll);
  }
  testing::TempTree tree;
  RootList roots;
};

TEST_F(ReadingTest, ReadsUtf8TextWhole) {
  // Content must come back byte for byte: the CRLF and the byte order mark stay, an empty file is
  // a success, and a file of exactly the maximum size is still accepted.
  struct Case {
    std::string name, content;
  } cases[] = {
      {"a.md", "# Title\r\nline\n"},
      {"bom.md", "\xEF\xBB\xBF# with BOM"},
      {"日本.markdown", "本文\n"},
      {"empty.md", ""},
      {"exact.md", std::string(kMaxFileSize, 'x')},
  };
  for (const auto& c : cases) {
    tree.file("root/" + c.name, c.content);
    auto read = readMarkdownFile(roots, tree.text("root/" + c.name));
    ASSERT_TRUE(read.ok) << c.name << ": " << read.error.message;
    EXPECT_EQ(read.content.content, c.content) << c.name;
    // The size counts bytes, not characters, so the Japanese text counts three for each of its
    // characters.
    EXPECT_EQ(read.content.size, c.content.size());
    EXPECT_EQ(read.content.path, tree.text("root/" + c.name));
  }
}

TEST_F(ReadingTest, Errors) {
  tree.file("root/big.md", std::string(kMaxFileSize + 1, 'x'));
  tree.file("root/latin1.md", "caf\xe9");
  // The length 6 is given because the literal holds NUL bytes; without it the string would end at
  // the first one, after three bytes. FF can never occur in UTF-8, so the read fails on the first
  // byte.
  tree.file("root/utf16.md", std::string("\xff\xfe#\0 \0", 6));
  tree.file("root/notes.txt", "x");
  tree.file("root/real.txt", "x");
  // The link's own name ends in .md but its target is a .txt file. The expected "notMarkdown"
  // shows that the resolved name decides.
  tree.link("root/alias.md", tree.path("root/real.txt"));
  tree.dir("root/folder.md");
  tree.file("outside/o.md");
  ::mkfifo(tree.text("root/pipe.md").c_str(), 0600);

  // The message is the English text, while `params` holds the values that were put into it. For
  // big.md, one byte over the limit, the size rounds to 8.0, so the message shows 8.0 MB as over 8
  // MB. The pipe has no writer, so a plain blocking open would hang here instead of giving the
  // expected error.
  struct Case {
    std::string path, code, message;
    std::map<std::string, std::string> params;
  } cases[] = {
      {tree.text("root/big.md"), "fileTooLarge", "File is too large (8.0 MB, over the 8 MB limit)",
       {{"sizeMb", "8.0"}, {"maxMb", "8"}}},
      {tree.text("root/latin1.md"), "readFailed", "Failed to read file: stream did not contain valid UTF-8",
       {{"detail", "stream did not contain valid UTF-8"}}},
      {tree.text("root/utf16.md"), "readFailed", "Failed to read file: stream did not contain valid UTF-8",
       {{"detail", "stream did not contain valid UTF-8"}}},
      {tree.text("root/notes.txt"), "notMarkdown", "Only Markdown files can be displayed", {}},
      {tree.text("root/alias.md"), "notMarkdown", "Only Markdown files can be displayed", {}},
      {tree.text("root/folder.md"), "readFailed", "Failed to read file: Is a directory (os error 21)",
       {{"detail", "Is a directory (os error 21)"}}},
      {tree.text("root/pipe.md"), "readFailed", "Failed to read file: not a regular file",
       {{"detail", "not a regular file"}}},
      {tree.text("outside/o.md"), "unknown", "Path is outside the added folders", {}},
      {tree.text("root/missing.md"), "unknown", "Cannot resolve path: No such file or directory", {}},
  };
  for (const auto& c : cases) {
    auto read = readMarkdownFile(roots, c.path);
    ASSERT_FALSE(read.ok) << c.path;
    EXPECT_EQ(read.error.code, c.code) << c.path;
    EXPECT_EQ(read.error.message, c.message) << c.path;
    EXPECT_EQ(read.error.params, c.params) << c.path;
  }
}

// The read at once answers exactly as the full read, or leaves the file to it.
TEST_F(ReadingTest, ASmallFileIsReadAtOnceWithTheFullReadsAnswer) {
  // A limit far below the maximum size lets limit.md (64 bytes) and over.md (65 bytes) mark the
  // edge: the first is answered at once, the second is left to the full read.
  constexpr uint64_t limit = 64;
  tree.file("root/a.md", "# Title\r\nline\n");
  tree.file("root/bom.md", "\xEF\xBB\xBF# with BOM");
  tree.file("root/empty.md", "");
  tree.file("root/limit.md", std::string(limit, 'x'));
  tree.file("root/over.md", std::string(limit + 1, 'x'));
  tree.file("root/latin1.md", "caf\xe9");
  tree.file("root/notes.txt", "x");
  tree.file("root/real.md", "# target\n");
  tree.link("root/alias.md", tree.path("root/real.md"));
  tree.dir("root/folder.md");
  tree.file("outside/o.md");
  ::mkfifo(tree.text("root/pipe.md").c_str(), 0600);

  struct Case {
    std::string name;
    // Errors count as answers too: invalid UTF-8, a wrong file type, a path out of scope and a
    // missing file are all settled at once. Only the file over the limit, the folder and the pipe
    // are passed on.
    bool atOnce;  // false: left to the full read
  } cases[] = {
      {"root/a.md", true},       {"root/bom.md", true},    {"root/empty.md", true},   {"root/limit.md", true},
      {"root/alias.md", true},   {"root/latin1.md", true}, {"root/notes.txt", true},  {"outside/o.md", true},
      {"root/missing.md", true}, {"root/over.md", false},  {"root/folder.md", false}, {"root/pipe.md", false},
  };
  for (const auto& c : cases) {
    auto quick = readSmallMarkdownFile(roots, tree.text(c.name), limit);
    ASSERT_EQ(quick.has_value(), c.atOnce) << c.name;
    // There is no quick answer to compare for these; that it was withheld has just been checked.
    if (!quick) continue;
    auto full = readMarkdownFile(roots, tree.text(c.name));
    EXPECT_EQ(quick->ok, full.ok) << c.name;
    EXPECT_EQ(quick->content.path, full.content.path) << c.name;
    EXPECT_EQ(quick->content.content, full.content.content) << c.name;
    EXPECT_EQ(quick->content.size, full.content.size) << c.name;
    EXPECT_EQ(quick->error.code, full.error.code) << c.name;
    EXPECT_EQ(quick->error.message, full.error.message) << c.name;
    EXPECT_EQ(quick->error.params, full.error.params) << c.name;
  }
}

TEST(ReadingRetries, AFileReplacedMeanwhileIsReadWhenItReturns) {
  // A tool replacing the file leaves it missing for a moment after the
  // scope check: the read tries again, 60 ms apart, three times in all.
  testing::TempTree tree;
  // The folder exists from the start, so only the file itself is missing when the first attempt is
  // made.
  tree.dir("root");
  auto path = tree.path("root/a.md");
  // The file appears after about 30 ms, between the first attempt at 0 ms and the second at 60 ms.
  // It needs its own thread because `readScopedFile` blocks this one while it waits.
  auto back = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    tree.file("root/a.md", "# back\n");
  });
  auto read = readScopedFile(path);
  back.wait();
  ASSERT_TRUE(read.ok) << read.error.message;
  EXPECT_EQ(read.content.content, "# back\n");

  // Nothing ever creates this file, so the attempts run out and the last system error is reported,
  // with its number, in the `detail` parameter.
  auto gone = readScopedFile(tree.path("root/never.md"));
  ASSERT_FALSE(gone.ok);
  EXPECT_EQ(gone.error.code, "readFailed");
  EXPECT_EQ(gone.error.params.at("detail"), "No such file or directory (os error 2)");
}

TEST(ReadingScope, TheOpenedFileIsJudgedAgain) {
  // Stands for a folder swapped for a link between the scope check and the open.
  testing::TempTree tree;
  tree.file("root/a.md", "# a\n");
  // The second argument is asked about the file once it is open. Answering false gives the same
  // code and message as a path that fails the first scope check, so a caller cannot tell the two
  // apart.
  auto refused = readScopedFile(tree.path("root/a.md"), [](const Path&) { return false; });
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error.code, "unknown");
  EXPECT_EQ(refused.error.message, "Path is outside the added folders");
  // Keeps the path the callback was given, to show that it is the opened file's real path.
  Path seen;
  auto read = readScopedFile(tree.path("root/a.md"), [&seen](const Path& opened) {
    seen = opened;
    return true;
  });
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(seen, tree.path("root/a.md"));
}

TEST(StatAndClassify, NeverFail) {
  testing::TempTree tree;
  tree.file("root/a.md");
  tree.file("root/b.txt");
  tree.file("other/c.md");
  tree.dir("other/dir");
  ::mkfifo(tree.text("root/pipe.md").c_str(), 0600);
  RootList roots;
  // The file exists, but with no roots added nothing is in scope, so the answer is no.
  EXPECT_FALSE(statFile(roots, tree.text("root/a.md")));
  addRoot(roots, tree.text("root"), allowAll);
  EXPECT_TRUE(statFile(roots, tree.text("root/a.md")));
  EXPECT_TRUE(statFile(roots, tree.text("root/b.txt")));
  EXPECT_FALSE(statFile(roots, tree.text("other/c.md")));
  EXPECT_FALSE(statFile(roots, tree.text("root/missing.md")));
  // A folder and a pipe inside the root also give no answer: only regular files do, Markdown or
  // not.
  EXPECT_FALSE(statFile(roots, tree.text("root")));
  EXPECT_FALSE(statFile(roots, tree.text("root/pipe.md")));

  // Classification takes no roots, so other/dir is recognized though it was never added. Results
  // keep the order of the input, and a.md appears twice because duplicates are not merged.
  // Existing paths come back in resolved form, without the trailing slash or the "..", while the
  // missing one keeps its text.
  auto classes = classifyPaths({tree.text("root/a.md"), tree.text("other/dir/"), tree.text("root/b.txt"),
                                "/no/such/thing.md", tree.text("root/pipe.md"), tree.text("root/../root/a.md")});
  std::vector<std::pair<std::string, std::string>> got;
  for (auto& c : classes) got.emplace_back(c.path, c.kind);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {tree.text("root/a.md"), "markdown"},
                     {tree.text("other/dir"), "dir"},
                     {tree.text("root/b.txt"), "other"},
                     {"/no/such/thing.md", "missing"},
                     {tree.text("root/pipe.md"), "other"},
                     {tree.text("root/a.md"), "markdown"},
                 }));
}

}  // namespace
}  // namespace sorvel::fs
