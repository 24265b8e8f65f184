/*
 * Tests reading a file ahead of the request for it: a `ReadAhead` is started on a path, and a
 * later read of that path may use its bytes. Most tests put a file in a temporary tree, start the
 * read ahead, sometimes change the file, and then call the ordinary read with the `ReadAhead`
 * passed in. The rule behind them is that the reader's answer must be the one a fresh read would
 * give, errors included. The fixture supplies one added root, a folder outside it, and files with
 * an old modification time.
 */
#include "fs/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "fs/reading.h"
#include "temp_tree.h"

namespace sorvel::fs {
namespace {

// No value means the root is accepted; a returned text would be the reason for refusing it.
std::optional<std::string> allowAll(const Path&) { return std::nullopt; }

class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.dir("root");
    tree.dir("outside");
    addRoot(roots, tree.text("root"), allowAll);
  }

  // A file last changed an hour ago: old enough to be kept when read ahead.
  Path settled(const std::string& rel, const std::string& content) {
    tree.file(rel, content);
    // The first entry is the access time and the second the modification time. Both go back 3600
    // seconds, because a file written a moment ago is not kept.
    struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, tree.path(rel).c_str(), times, 0), 0);
    return tree.path(rel);
  }

  // What `take` answers for the file as it now is on disk.
  std::optional<std::string> takeFor(ReadAhead& ahead, const Path& file) {
    // The stat is taken at the moment of the call, so a change made after `start` shows up in what
    // `take` is given to compare.
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return ahead.take(file, info);
  }

  testing::TempTree tree;
  RootList roots;
};

TEST_F(ReadAheadTest, AnswersTheUnchangedFileOnceAndLikeAFreshRead) {
  auto file = settled("root/readme.md", "# Readme\n\nText.\n");
  ReadAhead ahead;
  ahead.start(file, kMaxFileSize);
  auto read = readMarkdownFile(roots, tree.text("root/readme.md"), &ahead);
  ASSERT_TRUE(read.ok) << read.error.message;
  // Without the `ReadAhead` argument this read goes to the disk, which makes it the reference for
  // the three comparisons.
  auto fresh = readMarkdownFile(roots, tree.text("root/readme.md"));
  EXPECT_EQ(read.content.content, fresh.content.content);
  EXPECT_EQ(read.content.size, fresh.content.size);
  EXPECT_EQ(read.content.path, fresh.content.path);
  // Handed out once: a second look finds nothing.
  EXPECT_FALSE(takeFor(ahead, file));
}

TEST_F(ReadAheadTest, TheReadAtOnceLeavesTheFileReadAheadToTheRead) {
  auto file = settled("root/readme.md", "# Readme\n");
  auto other = settled("root/other.md", "# Other\n");
  ReadAhead ahead;
  EXPECT_FALSE(ahead.holds(file));
  ahead.start(file, kMaxFileSize);
  EXPECT_TRUE(ahead.holds(file));
  EXPECT_FALSE(ahead.holds(other));
  // No value here means "left to the full read": the quick read must not read a second time what
  // is already being read ahead. The other file is not held, so it is answered at once.
  EXPECT_FALSE(readSmallMarkdownFile(roots, tree.text("root/readme.md"), kMaxFileSize, &ahead));
  EXPECT_TRUE(readSmallMarkdownFile(roots, tree.text("root/other.md"), kMaxFileSize, &ahead));
  // Once the read has come for it (kept or not), the file is anyone's to read.
  takeFor(ahead, file);
  EXPECT_FALSE(ahead.holds(file));
  auto after = readSmallMarkdownFile(roots, tree.text("root/readme.md"), kMaxFileSize, &ahead);
  ASSERT_TRUE(after && after->ok);
  EXPECT_EQ(after->content.content, "# Readme\n");
}

TEST_F(ReadAheadTest, KeepsNothingThatAFreshReadCouldAnswerDifferently) {
  struct Case {
    std::string name;
    std::function<void(const Path&)> afterStart;
  } cases[] = {
      {"rewritten with other bytes of the same size",
       [&](const Path& file) {
         // Old and new text are both 16 bytes, so the size alone cannot reveal the change. The
         // temporary stream is closed at the end of the statement, so the new bytes are in the
         // file before the read.
         std::ofstream(file, std::ios::trunc) << "# Other!\n\nText.\n";
       }},
      {"rewritten and its modification time put back",
       [&](const Path& file) {
         struct stat before {};
         ::stat(file.c_str(), &before);
         std::ofstream(file, std::ios::trunc) << "# Other!\n\nText.\n";
         // Size, inode and modification time now match the old file. The change time cannot be set
         // through utimensat and moves to the present, so it still tells the two apart.
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, file.c_str(), times, 0);
       }},
      {"replaced by another file",
       [&](const Path& file) {
         // The rename puts a different inode under the same name, again with 16 bytes of content.
         std::ofstream(file.string() + ".tmp") << "# Other!\n\nText.\n";
         ::rename((file.string() + ".tmp").c_str(), file.c_str());
       }},
  };
  for (const auto& c : cases) {
    auto file = settled("root/doc.md", "# Readme\n\nText.\n");
    ReadAhead ahead;
    ahead.start(file, kMaxFileSize);
    // The change comes after the read ahead has (most likely) read the old bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.afterStart(file);
    auto read = readMarkdownFile(roots, tree.text("root/doc.md"), &ahead);
    ASSERT_TRUE(read.ok) << c.name;
    EXPECT_EQ(read.content.content, "# Other!\n\nText.\n") << c.name;
  }
}

TEST_F(ReadAheadTest, LeavesFreshlyWrittenAndUnreadableFilesToTheRead) {
  tree.file("root/fresh.md", "just written\n");
  // The byte E9 opens a three-byte UTF-8 sequence that never follows, so the text is invalid
  // although the file is old enough to be kept.
  auto latin1 = settled("root/latin1.md", "caf\xe9");
  for (const auto& file : {tree.path("root/fresh.md"), latin1}) {
    ReadAhead ahead;
    ahead.start(file, kMaxFileSize);
    EXPECT_FALSE(takeFor(ahead, file)) << file;
  }
  // The failed decoding is not lost: the full read meets the same bytes and reports the error
  // itself.
  ReadAhead ahead;
  ahead.start(latin1, kMaxFileSize);
  auto read = readMarkdownFile(roots, tree.text("root/latin1.md"), &ahead);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error.code, "readFailed");
}

TEST_F(ReadAheadTest, EveryCheckOfTheReadStillHolds) {
  auto outside = settled("outside/secret.md", "secret\n");
  auto notes = settled("root/notes.txt", "plain\n");
  // Starting a read ahead does no harm to the checks: a path outside the roots and a file that is
  // not Markdown are refused with their usual codes, even though their bytes were asked for
  // earlier.
  for (const auto& [file, code] : {std::pair{outside, "unknown"}, std::pair{notes, "notMarkdown"}}) {
    ReadAhead ahead;
    ahead.start(file, kMaxFileSize);
    auto read = readMarkdownFile(roots, file.string(), &ahead);
    EXPECT_FALSE(read.ok) << file;
    EXPECT_EQ(read.error.code, code) << file;
  }
  // One byte over the limit is the smallest file that must be refused.
  auto big = settled("root/big.md", std::string(kMaxFileSize + 1, 'x'));
  ReadAhead ahead;
  ahead.start(big, kMaxFileSize);
  auto read = readMarkdownFile(roots, tree.text("root/big.md"), &ahead);
  EXPECT_EQ(read.error.code, "fileTooLarge");
}

}  // namespace
}  // namespace sorvel::fs
