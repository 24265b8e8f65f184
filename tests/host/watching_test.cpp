/*
 * Exercises watchFiles from the requested paths to the events it emits, on real folders and mostly
 * with real watchers. A request is reduced to the folders of files below an allowed root, the
 * resulting watcher is placed in a slot, and its reports come back through the emit callback into
 * a recorder. Watcher factories passed in by the tests record the watched folders, make the start
 * fail or capture the handler. Tests wait for an expected event before comparing the settled list,
 * which exposes duplicates and unwanted events.
 */
#include "fs/watching.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "observed.h"
#include "temp_tree.h"

namespace sorvel::fs {
namespace {

using namespace std::chrono_literals;

struct Emitted {
  std::string event;
  nlohmann::ordered_json payload;
  bool operator==(const Emitted&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Emitted. Failures then show event and payload as text.
void PrintTo(const Emitted& e, std::ostream* out) { *out << e.event << " " << e.payload; }

// The payload of a change is the bare path string, and comparisons are exact, so callers pass the
// canonical spelling.
Emitted changed(const Path& path) { return {std::string(kFileChangedEvent), path.string()}; }

// The mode decides what happens to the old text: trunc replaces it, app adds to it, and in keeps
// it and overwrites from the start. Writing "# Y" with in over "# x\n" leaves "# Y\n"; that mode
// needs an existing file.
void writeText(const Path& path, std::string_view text, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::binary | std::ios::out | mode) << text;
}

// A real watcher that also records the folders it is asked to watch, and can
// run something between the plan and the first watch.
class RecordingWatcher : public platform::DebouncedWatcher {
 public:
  // Takes over the real watcher but only borrows the list, which must outlive this object.
  RecordingWatcher(std::unique_ptr<platform::DebouncedWatcher> inner, std::vector<std::string>& folders)
      : inner_(std::move(inner)), folders_(folders) {}
  std::optional<std::string> watchFolder(const std::string& folder) override {
    // Noted before the call is passed on, so a folder whose watch fails is recorded too.
    folders_.push_back(folder);
    return inner_->watchFolder(folder);
  }

 private:
  std::unique_ptr<platform::DebouncedWatcher> inner_;
  std::vector<std::string>& folders_;
};

class WatchFilesTest : public ::testing::Test {
 protected:
  // Only notes becomes an allowed root. Folders beside it in the same tree serve as places
  // outside.
  void SetUp() override {
    notes = tree.dir("notes");
    ASSERT_TRUE(addRoot(roots, notes.string(), nullptr));
  }

  // The watcher is moved out of the slot inside with() and destroyed only after with() has
  // returned. Leaving this to the members would be too late: emitted is declared after slot and is
  // therefore destroyed before it.
  void TearDown() override {
    // Stop the watcher before the recorder it reports to goes away.
    slot.with([](auto& active) { return std::exchange(active, nullptr); }).reset();
  }

  std::optional<std::string> watch(const std::vector<std::string>& paths,
                                   const WatcherFactory& factory = platform::DebouncedWatcher::create) {
    return watchFiles(
        roots, slot, paths, [this](std::string_view event, const nlohmann::ordered_json& payload) {
          emitted.add({std::string(event), payload});
        },
        factory);
  }

  // Creates real watchers and notes the folders each one is asked to watch.
  WatcherFactory recordingFactory(std::function<void()> beforeWatching = [] {}) {
    // The hook is copied into the factory, while this is kept as a pointer, so the factory must
    // not outlive the fixture. If the real watcher cannot be made, its error text is passed on and
    // the hook does not run.
    return [this, beforeWatching](std::chrono::milliseconds debounce, platform::WatchHandler handler,
                                  std::string& error) -> std::unique_ptr<platform::DebouncedWatcher> {
      auto real = platform::DebouncedWatcher::create(debounce, std::move(handler), error);
      if (!real) return nullptr;
      beforeWatching();
      return std::make_unique<RecordingWatcher>(std::move(real), watchedFolders);
    };
  }

  bool waitForChange(const Path& path) {
    return emitted.waitFor([&](const std::vector<Emitted>& items) {
      return std::find(items.begin(), items.end(), changed(path)) != items.end();
    });
  }

  // The slot keeps ownership; the pointer serves only to tell whether a watcher is active and
  // whether it is still the same one.
  platform::DebouncedWatcher* active() {
    return slot.with([](std::unique_ptr<platform::DebouncedWatcher>& w) { return w.get(); });
  }

  testing::TempTree tree;
  Path notes;
  RootList roots;
  WatcherSlot slot;
  testing::Observed<Emitted> emitted;
  std::vector<std::string> watchedFolders;
};

using WaitForChange = std::function<bool(const Path&)>;

TEST_F(WatchFilesTest, EveryWayOfSavingIsOneChangePerBurst) {
  struct Case {
    const char* name;
    std::function<void(const Path& file, const WaitForChange& waitForChange)> save;
    // How many equal events the save must produce in total, no more and no fewer.
    int changes;
  } cases[] = {
      {"in-place write",
       [](const Path& f, const WaitForChange&) { writeText(f, "# Y", std::ios::in); }, 1},
      {"truncate and write", [](const Path& f, const WaitForChange&) { writeText(f, "# new text\n"); }, 1},
      {"append", [](const Path& f, const WaitForChange&) { writeText(f, "more\n", std::ios::app); }, 1},
      {"three writes within 100 ms",
       [](const Path& f, const WaitForChange&) {
         // The writes come at roughly 0, 30 and 60 ms, close enough together to count as one
         // burst.
         for (int i = 0; i < 3; ++i) {
           writeText(f, "line\n", std::ios::app);
           std::this_thread::sleep_for(30ms);
         }
       },
       1},
      {"write a temporary file, rename it over",
       [](const Path& f, const WaitForChange&) {
         // The temporary file is an entry of the same watched folder, yet only the name it is
         // renamed to may be reported.
         Path temporary = f.parent_path() / ".a.md.swp";
         writeText(temporary, "# replaced\n");
         std::filesystem::rename(temporary, f);
       },
       1},
      {"sed -i",
       [](const Path& f, const WaitForChange&) {
         // GNU sed -i also writes a new file and renames it over the old one, here from another
         // process.
         ASSERT_EQ(std::system(("sed -i 's/x/y/' '" + f.string() + "'").c_str()), 0);
       },
       1},
      {"touch", [](const Path& f, const WaitForChange&) {
         // Only the time stamp changes, and that counts as a change too. An hour ahead makes it
         // differ for certain from the current one.
         std::filesystem::last_write_time(f, std::filesystem::file_time_type::clock::now() + 1h);
       }, 1},
      {"rename away", [](const Path& f, const WaitForChange&) { std::filesystem::rename(f, f.parent_path() / "b.md"); },
       1},
      {"delete, then create again later",
       [](const Path& f, const WaitForChange& waitForChange) {
         std::filesystem::remove(f);
         // Waiting for the first report separates the two steps. Without it, deletion and new
         // creation could fall into one burst and give a single event.
         ASSERT_TRUE(waitForChange(f));
         writeText(f, "# back\n");
       },
       2},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder of its own, so that nothing of the previous case can be heard.
    Path file = tree.file("notes/case" + std::to_string(index++) + "/a.md", "# x\n");
    ASSERT_EQ(watch({file.string()}), std::nullopt);

    c.save(file, [this](const Path& path) { return waitForChange(path); });
    // For the case with two changes the first event already satisfies this wait; the second has to
    // show up in the settled list.
    ASSERT_TRUE(waitForChange(file));
    EXPECT_EQ(emitted.settled(), std::vector<Emitted>(c.changes, changed(file)));

    // Watching stops before the list is cleared, so that no late event of this case can land in
    // the emptied list.
    watch({});
    emitted.clear();
  }
}

TEST_F(WatchFilesTest, TwoFilesOfOneFolderAreReportedEachOnceThroughOneFolderWatch) {
  Path a = tree.file("notes/a.md");
  Path b = tree.file("notes/b.md");
  // The third path is another spelling of the first. It must lead neither to a second folder watch
  // nor to a second event for a.md.
  ASSERT_EQ(watch({a.string(), b.string(), tree.text("notes/./a.md")}, recordingFactory()), std::nullopt);
  EXPECT_EQ(watchedFolders, std::vector<std::string>{notes.string()});

  writeText(a, "# a2\n");
  writeText(b, "# b2\n");
  // Two items end the wait, and the settled list would then show a third. The order of the two
  // files is left open by sorting on the payload.
  ASSERT_TRUE(emitted.waitFor([](auto& items) { return items.size() >= 2; }));
  auto items = emitted.settled();
  std::sort(items.begin(), items.end(),
            [](const Emitted& x, const Emitted& y) { return x.payload.dump() < y.payload.dump(); });
  EXPECT_EQ(items, (std::vector<Emitted>{changed(a), changed(b)}));
}

TEST_F(WatchFilesTest, ChangesToOtherEntriesAreIgnored) {
  Path target = tree.file("notes/README.md");
  tree.file("notes/sub/README.md");
  ASSERT_EQ(watch({target.string()}), std::nullopt);

  // Near misses: another letter case, a longer name, the same name one folder down. The order
  // matters for the last entry, which renames the file made by the first.
  std::function<void()> noise[] = {
      [&] { tree.file("notes/other.md"); },
      [&] { tree.file("notes/readme.md"); },  // names compare exactly
      [&] { tree.file("notes/README.md.bak"); },
      [&] { writeText(tree.path("notes/sub/README.md"), "# inside a sub-folder\n"); },
      [&] { tree.file("notes/new/README.md"); },
      [&] { std::filesystem::rename(tree.path("notes/other.md"), tree.path("notes/other2.md")); },
  };
  for (const auto& change : noise) change();
  EXPECT_TRUE(emitted.settled().empty());

  // The watcher was listening all along.
  writeText(target, "# changed\n");
  ASSERT_TRUE(waitForChange(target));
  EXPECT_EQ(emitted.settled(), std::vector<Emitted>{changed(target)});
}

TEST_F(WatchFilesTest, TheTargetIsTheCanonicalFolderWithTheNameAsGiven) {
  tree.file("notes/a.md");
  // The link itself lies outside the allowed root but resolves to a folder inside it, so paths
  // through it are accepted.
  tree.link("shortcut", notes);
  // The second file does not exist yet. Only its folder has to be resolved, and the name is
  // appended as given, which is why its creation can be reported.
  ASSERT_EQ(watch({tree.text("shortcut/a.md"), tree.text("shortcut//not-yet.md")}), std::nullopt);

  writeText(tree.path("shortcut/a.md"), "# through the link\n");
  writeText(tree.path("notes/not-yet.md"), "# created\n");
  ASSERT_TRUE(waitForChange(tree.path("notes/a.md")));
  ASSERT_TRUE(waitForChange(tree.path("notes/not-yet.md")));
  EXPECT_EQ(emitted.settled().size(), 2u);
}

TEST_F(WatchFilesTest, NothingLeftToWatchStopsWatching) {
  tree.file("outside/a.md");
  // By its text a path through this link lies below the root, but its canonical folder does not,
  // so it must be refused.
  tree.link("notes/escape", tree.path("outside"));
  Path target = tree.file("notes/a.md");
  std::vector<std::string> nothingToWatch[] = {
      {},
      {tree.text("outside/a.md")},
      {tree.text("notes/escape/a.md")},
      {tree.text("notes/missing/a.md")},
      {"a.md", "", "/"},
      {notes.string() + "/"},
  };
  for (const auto& paths : nothingToWatch) {
    SCOPED_TRACE(::testing::PrintToString(paths));
    // Each round starts with an active watcher. The null pointer below therefore shows that the
    // second call stopped it, not that none had been there.
    ASSERT_EQ(watch({target.string()}), std::nullopt);
    ASSERT_NE(active(), nullptr);

    // A request without anything to watch counts as success, not as an error.
    EXPECT_EQ(watch(paths), std::nullopt);
    EXPECT_EQ(active(), nullptr);
    writeText(target, "# unwatched\n");
    EXPECT_TRUE(emitted.settled().empty());
  }
}

TEST_F(WatchFilesTest, PathsThatCannotBeWatchedAreSkipped) {
  Path target = tree.file("notes/a.md");
  tree.file("outside/a.md");
  ASSERT_EQ(watch({tree.text("notes/missing/a.md"), tree.text("outside/a.md"), target.string()},
                  recordingFactory()),
            std::nullopt);
  // The missing folder and the one outside the root are left out before any watch is tried, and
  // they do not spoil the request for the valid file.
  EXPECT_EQ(watchedFolders, std::vector<std::string>{notes.string()});

  writeText(tree.path("outside/a.md"), "# not watched\n");
  writeText(target, "# watched\n");
  ASSERT_TRUE(waitForChange(target));
  EXPECT_EQ(emitted.settled(), std::vector<Emitted>{changed(target)});
}

TEST_F(WatchFilesTest, AFailedReplacementLeavesThePreviousWatcherActive) {
  Path first = tree.file("notes/first.md");
  Path second = tree.file("notes/later/second.md");
  // The first case fails while the watcher is being made, the second after that, when the folder
  // accepted a moment earlier is gone by the time it is watched.
  struct Case {
    const char* name;
    WatcherFactory factory;
    std::string error;
  } cases[] = {
      {"the watcher cannot start",
       [](std::chrono::milliseconds, platform::WatchHandler, std::string& error) {
         error = "out of watchers";
         return std::unique_ptr<platform::DebouncedWatcher>();
       },
       "Failed to start watching: out of watchers"},
      {"a folder vanishes before it is watched",
       recordingFactory([&] { std::filesystem::remove_all(tree.path("notes/later")); }),
       "Failed to start watching: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(watch({first.string()}), std::nullopt);
    auto* previous = active();
    // Put back each round, because the factory of the second case deletes this folder.
    tree.file("notes/later/second.md");

    EXPECT_EQ(watch({first.string(), second.string()}, c.factory), c.error);
    // The same pointer shows that the old watcher was kept, not replaced by an equal one.
    EXPECT_EQ(active(), previous);
    writeText(first, "# still watched\n");
    ASSERT_TRUE(waitForChange(first));
    // One event only: a replacement given up halfway must not go on reporting the same file beside
    // the old watcher.
    EXPECT_EQ(emitted.settled(), std::vector<Emitted>{changed(first)});
    emitted.clear();
  }
}

TEST_F(WatchFilesTest, ErrorsAreJoinedIntoOneWatchError) {
  Path target = tree.file("notes/a.md");
  platform::WatchHandler captured;
  auto capturing = [&](std::chrono::milliseconds debounce, platform::WatchHandler handler, std::string& error) {
    // A copy is kept for the test, and the real watcher still receives the handler, so the request
    // succeeds as usual.
    captured = handler;
    return platform::DebouncedWatcher::create(debounce, std::move(handler), error);
  };
  ASSERT_EQ(watch({target.string()}, capturing), std::nullopt);

  // Called directly on the test's thread, so the event is there when the call returns and no
  // waiting is needed.
  captured.onErrors({"queue overflowed", "read failed"});
  EXPECT_EQ(emitted.items(),
            (std::vector<Emitted>{{std::string(kWatchErrorEvent), "queue overflowed; read failed"}}));
}

TEST_F(WatchFilesTest, DeletingTheFolderReportsItsFilesAndNoError) {
  Path target = tree.file("notes/deep/a.md");
  ASSERT_EQ(watch({target.string()}), std::nullopt);

  std::filesystem::remove_all(tree.path("notes/deep"));
  ASSERT_TRUE(waitForChange(target));
  // Change and error events land in the same list, so this comparison also rules out a watch error
  // about the vanished folder.
  EXPECT_EQ(emitted.settled(), std::vector<Emitted>{changed(target)});
}

}  // namespace
}  // namespace sorvel::fs
