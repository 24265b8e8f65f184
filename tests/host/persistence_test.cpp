/*
 * Tests what survives between runs: DataFiles, which loads and saves the settings and session
 * texts, and the functions that turn saved settings into a window position at startup. Saving goes
 * through a temporary file that is renamed onto the target, so many checks look at the old file
 * after a failed save or at what lay under the temporary name. DataFiles treats the content as
 * plain UTF-8 text; parseStartupSettings is where JSON is interpreted, and there bad input falls
 * back to defaults instead of failing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/data_files.h"
#include "app/window_restore.h"
#include "temp_tree.h"

namespace sorvel::app {
namespace {

// Reads the file directly in binary mode, so that save is checked without relying on load.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DataFilesTest : public ::testing::Test {
 protected:
  testing::TempTree tree;
  // Built from tree, which must therefore be declared first. Naming the folder does not create it.
  std::string folder = tree.text("config/app.sorvel.Sorvel");
  DataFiles files{[this]() -> Result<std::string> { return folder; }};
};

TEST_F(DataFilesTest, FirstStartAnswersNothingAndTheFirstSaveCreatesTheFolder) {
  // A missing file is a success without a value, not an error, so a first start can be told from a
  // failed read.
  EXPECT_EQ(files.load(kSettingsFile, kSettingsLimit).value(), std::nullopt);
  EXPECT_EQ(files.load(kSessionFile, kSessionLimit).value(), std::nullopt);
  ASSERT_TRUE(files.save(kSettingsFile, R"({"version":1})", kSettingsLimit));
  EXPECT_EQ(readText(folder + "/settings.json"), R"({"version":1})");
  EXPECT_EQ(files.load(kSettingsFile, kSettingsLimit).value(), std::optional<std::string>(R"({"version":1})"));
  // The temporary file must be gone once the save has succeeded.
  EXPECT_FALSE(std::filesystem::exists(folder + "/settings.json.tmp"));
}

TEST_F(DataFilesTest, SizeLimitsCountUtf8Bytes) {
  // "é" is two bytes: 32768 of them are exactly the limit.
  std::string exact;
  for (size_t i = 0; i < kSettingsLimit / 2; ++i) exact += "é";
  ASSERT_TRUE(files.save(kSettingsFile, exact, kSettingsLimit));
  // One more character makes 65537 bytes. Counted in characters it would be 32769 and well within
  // the limit.
  auto tooLarge = files.save(kSettingsFile, exact + "x", kSettingsLimit);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error(), "settings.json data is too large");
  // The refused save has left the previous content in place.
  EXPECT_EQ(readText(folder + "/settings.json"), exact);

  std::string session(kSessionLimit, 'x');
  EXPECT_TRUE(files.save(kSessionFile, session, kSessionLimit));
  EXPECT_EQ(files.save(kSessionFile, session + "x", kSessionLimit).error(), "session.json data is too large");
}

TEST_F(DataFilesTest, StoresAnyTextByteForByte) {
  // None of these needs to be valid JSON. The empty text must load as an empty string, distinct
  // from the missing value of a file that is not there.
  for (std::string text : {std::string("not json at all"), std::string("{\"a\":\"\\u0000\"}\r\n"), std::string(""),
                           std::string("日本語 ✓")}) {
    ASSERT_TRUE(files.save(kSessionFile, text, kSessionLimit));
    EXPECT_EQ(files.load(kSessionFile, kSessionLimit).value(), std::optional<std::string>(text));
  }
}

TEST_F(DataFilesTest, FailuresLeaveTheOldFileAndSayWhy) {
  ASSERT_TRUE(files.save(kSettingsFile, "old", kSettingsLimit));

  // The target is a folder: the rename cannot replace it.
  std::filesystem::create_directories(folder + "/session.json/inside");
  auto blocked = files.save(kSessionFile, "new", kSessionLimit);
  ASSERT_FALSE(blocked);
  // Just the prefix is compared here, leaving the system's reason open.
  EXPECT_EQ(blocked.error().rfind("Failed to save session.json: ", 0), 0u) << blocked.error();
  // Loading does not treat a folder as a missing file: it reports the error instead of answering
  // with no value.
  auto folderLoad = files.load(kSessionFile, kSessionLimit);
  ASSERT_FALSE(folderLoad);
  EXPECT_EQ(folderLoad.error(), "Failed to load session.json: Is a directory (os error 21)");

  // The data folder's parent is a file: the folder cannot be created.
  DataFiles underFile{[this]() -> Result<std::string> { return tree.text("config/app.sorvel.Sorvel/settings.json/x"); }};
  // settings.json is a regular file at this point, so no folder can be made below it.
  auto cannotCreate = underFile.save(kSettingsFile, "new", kSettingsLimit);
  ASSERT_FALSE(cannotCreate);
  EXPECT_EQ(cannotCreate.error().rfind("Failed to create app data directory: ", 0), 0u) << cannotCreate.error();

  if (::geteuid() != 0) {  // root writes anywhere
    ::chmod(folder.c_str(), 0500);
    // Mode 0500 still lets the folder be entered and read but forbids new names in it, so the
    // temporary file cannot be created.
    auto readOnly = files.save(kSettingsFile, "new", kSettingsLimit);
    ASSERT_FALSE(readOnly);
    EXPECT_EQ(readOnly.error(), "Failed to save settings.json: Permission denied (os error 13)");
    ::chmod(folder.c_str(), 0700);
  }
  EXPECT_EQ(readText(folder + "/settings.json"), "old");

  // The folder lookup itself fails. Load and save both pass its reason on under the same prefix,
  // before touching a file.
  DataFiles unresolved{[]() -> Result<std::string> { return Failure{"HOME is not set"}; }};
  EXPECT_EQ(unresolved.load(kSettingsFile, kSettingsLimit).error(), "Cannot resolve app data directory: HOME is not set");
  EXPECT_EQ(unresolved.save(kSettingsFile, "x", kSettingsLimit).error(),
            "Cannot resolve app data directory: HOME is not set");
}

TEST_F(DataFilesTest, WhateverLiesAtTheTemporaryNameIsReplaced) {
  // A FIFO would block the save forever; a link would send the text elsewhere.
  std::filesystem::create_directories(folder);
  // The FIFO has no reader, so opening it for writing would wait. The save has to remove it or
  // replace it first.
  ASSERT_EQ(::mkfifo((folder + "/settings.json.tmp").c_str(), 0600), 0);
  ASSERT_TRUE(files.save(kSettingsFile, "one", kSettingsLimit));
  tree.file("elsewhere.txt", "keep");
  std::filesystem::create_symlink(tree.path("elsewhere.txt"), folder + "/session.json.tmp");
  ASSERT_TRUE(files.save(kSessionFile, "two", kSessionLimit));
  EXPECT_EQ(readText(folder + "/settings.json"), "one");
  EXPECT_EQ(readText(folder + "/session.json"), "two");
  // The link was replaced and not followed: its target keeps its text while session.json gets the
  // new one.
  EXPECT_EQ(readText(tree.path("elsewhere.txt")), "keep");
}

TEST_F(DataFilesTest, InvalidUtf8FailsToLoad) {
  // Written straight to disk, because the test is about a file damaged outside the application.
  tree.file("config/app.sorvel.Sorvel/settings.json", "{\"locale\":\"\xff\"}");
  auto loaded = files.load(kSettingsFile, kSettingsLimit);
  ASSERT_FALSE(loaded);
  // The load fails as a whole. Bad bytes are not replaced here as they are in file names, since a
  // later save would make the change permanent.
  EXPECT_EQ(loaded.error(), "Failed to load settings.json: stream did not contain valid UTF-8");
}

TEST_F(DataFilesTest, LoadsUpToTheLimitAndReadsNoFurther) {
  tree.file("config/app.sorvel.Sorvel/settings.json", std::string(kSettingsLimit, 'x'));
  auto exact = files.load(kSettingsFile, kSettingsLimit);
  ASSERT_TRUE(exact);
  // The limit is inclusive: a file of exactly 65536 bytes loads. The value is an optional string
  // inside the result, hence the two steps to reach its size.
  EXPECT_EQ(exact.value()->size(), kSettingsLimit);

  tree.file("config/app.sorvel.Sorvel/settings.json", std::string(kSettingsLimit + 1, 'x'));
  auto over = files.load(kSettingsFile, kSettingsLimit);
  ASSERT_FALSE(over);
  // One byte more is an error and not a shortened text, which could pass for the complete
  // settings.
  EXPECT_EQ(over.error(), "Failed to load settings.json: the file is larger than 65536 bytes");

  // 64 GiB that take no disk: a whole read would take minutes and all memory.
  auto session = tree.file("config/app.sorvel.Sorvel/session.json", "{");
  std::filesystem::resize_file(session, 64ull << 30);
  auto huge = files.load(kSessionFile, kSessionLimit);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "Failed to load session.json: the file is larger than 1048576 bytes");
}

TEST(StartupSettings, Parsing) {
  // Expected outcome for one settings text. theme comes last and has a default, so rows that
  // expect no theme can leave it out.
  struct Case {
    const char* name;
    // No value stands for a settings file that does not exist.
    std::optional<std::string> text;
    bool onTop;
    // A window is taken whole or not at all: a missing coordinate, a string or a size of zero or
    // below drops it. Fractions are cut toward zero, so -1500.7 becomes -1500, and values out of
    // range are clamped, so a width of 5e9 becomes 4294967295.
    std::optional<WindowGeometry> window;
    bool japanese;
    std::optional<std::string> theme = std::nullopt;
  } cases[] = {
      {"missing", std::nullopt, false, std::nullopt, false},
      {"garbage", "}{", false, std::nullopt, false},
      {"array", "[1,2]", false, std::nullopt, false},
      {"full",
       R"({"alwaysOnTop":true,"locale":"ja","theme":"dark","window":{"x":-1500.7,"y":20,"width":1000,"height":700}})",
       true, WindowGeometry{-1500, 20, 1000, 700}, true, "dark"},
      {"light", R"({"theme":"light"})", false, std::nullopt, false, "light"},
      {"auto follows the system", R"({"theme":"auto"})", false, std::nullopt, false},
      {"unknown theme", R"({"theme":"Dark"})", false, std::nullopt, false},
      {"theme not a string", R"({"theme":true})", false, std::nullopt, false},
      {"string on top", R"({"alwaysOnTop":"true"})", false, std::nullopt, false},
      {"JA", R"({"locale":"JA"})", false, std::nullopt, false},
      {"height 0", R"({"window":{"x":1,"y":2,"width":800,"height":0}})", false, std::nullopt, false},
      {"y missing", R"({"window":{"x":1,"width":800,"height":600}})", false, std::nullopt, false},
      {"y string", R"({"window":{"x":1,"y":"2","width":800,"height":600}})", false, std::nullopt, false},
      {"negative size", R"({"window":{"x":1,"y":2,"width":-5,"height":600}})", false, std::nullopt, false},
      {"saturated", R"({"window":{"x":1e12,"y":-1e12,"width":5e9,"height":600.9}})", false,
       WindowGeometry{2147483647, -2147483647 - 1, 4294967295u, 600}, false},
  };
  for (const auto& c : cases) {
    // Broken text yields the same defaults as missing text, so startup needs no error path for it.
    auto parsed = parseStartupSettings(c.text);
    EXPECT_EQ(parsed.alwaysOnTop, c.onTop) << c.name;
    EXPECT_EQ(parsed.window, c.window) << c.name;
    EXPECT_EQ(parsed.japaneseMenu, c.japanese) << c.name;
    EXPECT_EQ(parsed.theme, c.theme) << c.name;
  }
}

// An empty result means that the window can stay where it was saved; a pair is the new top-left
// corner on the primary monitor.
TEST(OnScreenPosition, MovesOnlyWindowsNoMonitorShows) {
  std::vector<MonitorRect> one = {{0, 0, 1920, 1080}};
  MonitorRect primary{0, 0, 1920, 1080};
  using Pos = std::optional<std::pair<int32_t, int32_t>>;
  // The window ends at x = -500, left of the monitor, and is centred: (1920 - 1000) / 2 = 460 and
  // (1080 - 700) / 2 = 190. For the 3000 × 2000 window further down the same sum gives -540 and
  // -460, which are raised to 0.
  EXPECT_EQ(onScreenPosition({-1500, 20, 1000, 700}, one, primary), (Pos{{460, 190}}));
  EXPECT_EQ(onScreenPosition({100, 100, 1000, 700}, one, primary), Pos{});
  // Exactly 120 × 40 visible at the bottom-right corner is enough; 119 is not.
  EXPECT_EQ(onScreenPosition({1800, 1040, 500, 500}, one, primary), Pos{});
  // From x = 1801 just 119 columns are visible, so the window moves to (1920 - 500) / 2 = 710 and
  // (1080 - 500) / 2 = 290.
  EXPECT_EQ(onScreenPosition({1801, 1040, 500, 500}, one, primary), (Pos{{710, 290}}));
  // Larger than the monitor: pinned to its top-left.
  EXPECT_EQ(onScreenPosition({5000, 0, 3000, 2000}, one, primary), (Pos{{0, 0}}));
  // A second monitor to the left shows it.
  std::vector<MonitorRect> two = {{0, 0, 1920, 1080}, {-1920, 0, 1920, 1080}};
  // The second monitor covers x from -1920 up to 0, so the window from the first check is fully
  // visible there and is not moved.
  EXPECT_EQ(onScreenPosition({-1500, 20, 1000, 700}, two, primary), Pos{});
  // Without a primary monitor there is nowhere to centre the window, so it stays even though it is
  // off screen.
  EXPECT_EQ(onScreenPosition({-5000, 20, 1000, 700}, one, std::nullopt), Pos{});
  // With no monitors listed, nothing shows that the window is off screen, so it is left alone
  // although a primary is given.
  EXPECT_EQ(onScreenPosition({-5000, 20, 1000, 700}, {}, primary), Pos{});
}

}  // namespace
}  // namespace sorvel::app
