/*
 * Checks the debounce bookkeeping on a hand-moved clock, then the inotify watcher on real
 * temporary folders. In the second part file changes travel from the kernel through the watcher's
 * thread and its handler into collections that the test thread waits on. Those tests first wait
 * for an expected report and then look at the settled list, so that surplus reports fail as well.
 * Whatever a handler writes to is declared before the watcher, because locals are destroyed in
 * reverse and the watcher has to stop first.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "observed.h"
#include "platform/change_debouncer.h"
#include "platform/watcher.h"
#include "temp_tree.h"

namespace sorvel::platform {
namespace {

using namespace std::chrono_literals;
using Batch = std::vector<WatchEvent>;
using Paths = std::vector<std::string>;

// Keeps one entry per event, so a joined rename stays visible as a single entry with two paths.
std::vector<Paths> pathsOf(const Batch& batch) {
  std::vector<Paths> paths;
  for (const auto& event : batch) paths.push_back(event.paths);
  return paths;
}

// ---- The debounce bookkeeping, on a clock the test moves by hand ----

class ChangeDebouncerTest : public ::testing::Test {
 protected:
  ChangeDebouncer::Clock::time_point at(std::chrono::milliseconds offset) const { return start + offset; }

  // A fixed base makes the results independent of real time; at(450ms) is simply 1000.45 s on this
  // clock.
  ChangeDebouncer::Clock::time_point start{std::chrono::seconds(1000)};
  ChangeDebouncer debouncer{200ms};
};

TEST_F(ChangeDebouncerTest, APathFallsDueOnceQuietForTheDebounceTime) {
  EXPECT_FALSE(debouncer.nextDue());
  debouncer.touch("/n/a.md", at(0ms));
  debouncer.touch("/n/a.md", at(100ms));
  debouncer.touch("/n/a.md", at(250ms));  // each activity starts the quiet time again
  // The last touch counts: 250 ms + 200 ms = 450 ms, not 200 ms after the first one.
  EXPECT_EQ(debouncer.nextDue(), at(450ms));

  // The due moment itself is included: one millisecond earlier nothing is handed out, at 450 ms
  // the path is.
  EXPECT_TRUE(debouncer.takeDue(at(449ms)).empty());
  EXPECT_EQ(pathsOf(debouncer.takeDue(at(450ms))), (std::vector<Paths>{{"/n/a.md"}}));
  EXPECT_TRUE(debouncer.empty());
  EXPECT_FALSE(debouncer.nextDue());
  // Taking a path forgets it, so even much later it is not handed out a second time.
  EXPECT_TRUE(debouncer.takeDue(at(10'000ms)).empty());
}

TEST_F(ChangeDebouncerTest, PathsDueByTheSameMomentShareOneBatch) {
  debouncer.touch("/n/b.md", at(50ms));
  debouncer.touch("/n/a.md", at(0ms));
  debouncer.touch("/n/c.md", at(300ms));
  // The next due time is the earliest of all pending paths: a.md is due at 200 ms, b.md at 250 ms
  // and c.md at 500 ms, whatever order they were touched in.
  EXPECT_EQ(debouncer.nextDue(), at(200ms));

  // Woken late, the watcher hands out everything that fell due meanwhile at once.
  EXPECT_EQ(pathsOf(debouncer.takeDue(at(260ms))), (std::vector<Paths>{{"/n/a.md"}, {"/n/b.md"}}));
  EXPECT_EQ(debouncer.nextDue(), at(500ms));
  EXPECT_EQ(pathsOf(debouncer.takeDue(at(500ms))), (std::vector<Paths>{{"/n/c.md"}}));
}

TEST_F(ChangeDebouncerTest, RenameHalvesAreJoinedWhenTheyFallDueTogether) {
  // Each half of a rename keeps its own quiet time, and the pair is joined only if one take finds
  // both due. Touching a.md at 100 ms moves it to 300 ms, so b.md comes alone at 200 ms and a.md
  // in the take at 500 ms. In the last case b.md belongs to two renames; it is reported once, with
  // a.md, which leaves c.md on its own.
  struct Case {
    const char* name;
    std::function<void(ChangeDebouncer&)> activity;  // around a rename at 0 ms
    std::vector<std::vector<Paths>> batches;         // taken at 200 ms, then at 500 ms
  } cases[] = {
      {"rename alone", [](ChangeDebouncer&) {}, {{{"/n/a.md", "/n/b.md"}}, {}}},
      {"old name busy again",
       [this](ChangeDebouncer& d) { d.touch("/n/a.md", at(100ms)); },
       {{{"/n/b.md"}}, {{"/n/a.md"}}}},
      {"new name busy again",
       [this](ChangeDebouncer& d) { d.touch("/n/b.md", at(250ms)); },
       {{{"/n/a.md"}}, {{"/n/b.md"}}}},
      {"renamed on at once",
       [this](ChangeDebouncer& d) { d.touchRename("/n/b.md", "/n/c.md", at(0ms)); },
       {{{"/n/a.md", "/n/b.md"}, {"/n/c.md"}}, {}}},
  };
  for (const auto& c : cases) {
    // Every case gets a fresh debouncer, so nothing left pending by one can leak into the next;
    // the fixture only lends its clock.
    ChangeDebouncer d(200ms);
    d.touchRename("/n/a.md", "/n/b.md", at(0ms));
    c.activity(d);
    std::vector<std::vector<Paths>> batches{pathsOf(d.takeDue(at(200ms)))};
    batches.push_back(pathsOf(d.takeDue(at(500ms))));
    EXPECT_EQ(batches, c.batches) << c.name;
    EXPECT_TRUE(d.empty()) << c.name;
  }
}

// ---- The inotify backend on real folders ----

// Collects what a watcher reports. Declared before the watcher, so that it
// outlives the watcher's thread.
struct Reports {
  testing::Observed<Batch> batches;
  testing::Observed<std::string> errors;

  // Both callbacks hold a pointer to this object, so it must stay where it is while a watcher uses
  // them. Batches are stored whole, while an error list is split into one item per message.
  WatchHandler handler() {
    return {[this](Batch batch) { batches.add(std::move(batch)); },
            [this](std::vector<std::string> list) {
              for (auto& error : list) errors.add(std::move(error));
            }};
  }
};

// A failed start is recorded as a test failure with the system's message, and the caller receives
// null.
std::unique_ptr<DebouncedWatcher> startWatcher(WatchHandler handler) {
  std::string error;
  auto watcher = DebouncedWatcher::create(200ms, std::move(handler), error);
  EXPECT_TRUE(watcher) << error;
  return watcher;
}

// Drops the batch boundaries, because how events are spread over batches depends on timing that
// the tests do not control.
std::vector<Paths> eventsOf(const std::vector<Batch>& batches) {
  std::vector<Paths> events;
  for (const auto& batch : batches) {
    for (const auto& event : batch) events.push_back(event.paths);
  }
  return events;
}

// Compares whole path strings, so a report about a file inside a folder does not count as one
// about the folder.
bool mentions(const std::vector<Batch>& batches, const std::filesystem::path& path) {
  auto events = eventsOf(batches);
  return std::any_of(events.begin(), events.end(), [&](const Paths& paths) {
    return std::find(paths.begin(), paths.end(), path.string()) != paths.end();
  });
}

// A multiset keeps duplicates, so a path reported twice does not compare equal to one reported
// once. Order and rename pairing are lost on purpose.
std::multiset<std::string> pathsMentioned(const std::vector<Batch>& batches) {
  std::multiset<std::string> all;
  for (const auto& paths : eventsOf(batches)) all.insert(paths.begin(), paths.end());
  return all;
}

TEST(InotifyWatcher, ReportsEachEntryOfTheFolderOnceButNothingInsideSubFolders) {
  testing::TempTree tree;
  auto folder = tree.dir("notes");
  Reports reports;
  auto watcher = startWatcher(reports.handler());
  ASSERT_EQ(watcher->watchFolder(folder.string()), std::nullopt);

  tree.file("notes/a.md", "one");
  tree.dir("notes/sub");
  // The sub-folder exists by now, so these two writes change nothing in the watched folder itself;
  // inotify watches do not reach into sub-folders.
  tree.file("notes/sub/deep.md", "two");
  tree.file("notes/sub/deeper/x.md", "three");
  ASSERT_TRUE(reports.batches.waitFor([&](auto& b) { return mentions(b, tree.path("notes/sub")); }));

  std::vector<Paths> events = eventsOf(reports.batches.settled());
  // Sorting leaves the order of the two reports open. Creating, writing and closing a.md must
  // still add up to one event.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<Paths>{{tree.text("notes/a.md")}, {tree.text("notes/sub")}}));
  EXPECT_TRUE(reports.errors.items().empty());
}

TEST(InotifyWatcher, ARenameIsOneEventNamingBothPathsAndEitherHalfAloneCounts) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    // The paths of the one expected event, old name first; only names inside a watched folder
    // appear.
    std::vector<const char*> expected;
  } cases[] = {
      {"within the folder", "notes/a.md", "notes/b.md", {"notes/a.md", "notes/b.md"}},
      {"between two watched folders", "notes/a.md", "other/a.md", {"notes/a.md", "other/a.md"}},
      {"into the folder", "elsewhere/a.md", "notes/a.md", {"notes/a.md"}},
      {"out of the folder", "notes/a.md", "elsewhere/a.md", {"notes/a.md"}},
  };
  for (const auto& c : cases) {
    testing::TempTree tree;
    tree.dir("notes");
    tree.dir("other");
    tree.dir("elsewhere");
    // Created before the watches are set, so that its creation is not among the reported events.
    tree.file(c.from);
    Reports reports;
    auto watcher = startWatcher(reports.handler());
    ASSERT_EQ(watcher->watchFolder(tree.text("notes")), std::nullopt);
    ASSERT_EQ(watcher->watchFolder(tree.text("other")), std::nullopt);

    std::filesystem::rename(tree.path(c.from), tree.path(c.to));
    ASSERT_TRUE(reports.batches.waitFor([](auto& b) { return !b.empty(); })) << c.name;

    Paths expected;
    for (auto rel : c.expected) expected.push_back(tree.text(rel));
    // Exactly one event is expected. For the move between folders this means that halves seen by
    // two different watches of the same watcher are joined.
    EXPECT_EQ(eventsOf(reports.batches.settled()), std::vector<Paths>{expected}) << c.name;
  }
}

TEST(InotifyWatcher, AWatchedFolderThatGoesAwayIsDroppedWithoutAnError) {
  // Deleting the folder first deletes a.md inside it, which is a change to an entry and is
  // reported. Moving the folder leaves its entries untouched, so nothing but the control file is
  // expected there.
  struct Case {
    const char* name;
    std::function<void(const testing::TempTree&)> remove;
    const char* laterWrite;                        // no longer watched
    std::multiset<std::string> expectedRelative;  // besides the control file
  } cases[] = {
      {"deleted", [](const testing::TempTree& t) { std::filesystem::remove_all(t.path("notes")); }, "notes/a.md",
       {"notes/a.md"}},
      {"moved", [](const testing::TempTree& t) { std::filesystem::rename(t.path("notes"), t.path("moved")); },
       "moved/a.md", {}},
  };
  for (const auto& c : cases) {
    testing::TempTree tree;
    tree.file("notes/a.md");
    tree.dir("control");
    Reports reports;
    auto watcher = startWatcher(reports.handler());
    ASSERT_EQ(watcher->watchFolder(tree.text("notes")), std::nullopt);
    ASSERT_EQ(watcher->watchFolder(tree.text("control")), std::nullopt);

    // The kernel queues the folder's own event before anything written after
    // it, so the watch is gone by the time the later write is read.
    c.remove(tree);
    // An inotify watch follows the folder itself and not its name. In the moved case a watch left
    // in place would therefore still hear this write, and the extra path would break the
    // comparison below.
    tree.file(c.laterWrite, "after");
    // The control folder shows that the watcher still works, and that
    // anything the later write caused would have been reported by now.
    tree.file("control/c.md");
    ASSERT_TRUE(reports.batches.waitFor([&](auto& b) { return mentions(b, tree.path("control/c.md")); })) << c.name;

    std::multiset<std::string> expected{tree.text("control/c.md")};
    for (const auto& rel : c.expectedRelative) expected.insert(tree.text(rel));
    EXPECT_EQ(pathsMentioned(reports.batches.settled()), expected) << c.name;
    EXPECT_TRUE(reports.errors.items().empty()) << c.name;
  }
}

TEST(InotifyWatcher, WatchFolderAnswersTheSystemsReason) {
  testing::TempTree tree;
  tree.file("a.md");
  Reports reports;
  auto watcher = startWatcher(reports.handler());
  // Success is an empty optional, and a failure is the system's text for the error: one path does
  // not exist, the other is a file where a folder is needed.
  EXPECT_EQ(watcher->watchFolder(tree.text("missing")), "No such file or directory");
  EXPECT_EQ(watcher->watchFolder(tree.text("a.md")), "Not a directory");
  EXPECT_EQ(watcher->watchFolder(tree.text("")), std::nullopt);
}

TEST(InotifyWatcher, CreateFailsWithAMessageWhenNoDescriptorIsLeft) {
  // The lowest free descriptor becomes the limit, so the next one cannot be had.
  int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // The soft limit is one above the highest number that may be handed out. If 0 to 4 are in use,
  // lowest is 5, and a limit of 5 leaves no number free. The hard limit stays as it was, which
  // allows raising the soft one again without privileges.
  lowered.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  std::string error;
  // The handler can stay empty, since no watcher is expected to come into being. The limit is
  // restored before anything is checked, so that a failing check can still open files.
  auto watcher = DebouncedWatcher::create(200ms, WatchHandler{}, error);
  ::setrlimit(RLIMIT_NOFILE, &saved);

  EXPECT_EQ(watcher, nullptr);
  EXPECT_TRUE(error.starts_with("Too many open files")) << error;
}

// A handler that holds the watcher's thread until the test lets it go.
class HeldHandler {
 public:
  // Only batches are held; errors go straight to the reports. The returned handler refers to both
  // objects, so both must outlive the watcher.
  WatchHandler handler(Reports& reports) {
    return {[this, &reports](Batch batch) {
              enter();
              reports.batches.add(std::move(batch));
            },
            reports.handler().onErrors};
  }
  // Returns false if no batch arrives by the deadline. The flag is never reset, so it does not
  // matter whether the handler came in before or after this call.
  bool waitEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, testing::kDeadline, [&] { return entered_; });
  }
  // Lasting: once released, later batches pass through enter() without stopping.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  // Runs on the watcher's thread. The wait gives up the mutex, which is what lets release() set
  // its flag while this thread is held.
  void enter() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }

  // Guards both flags. The two sides share one condition variable and wait for different flags,
  // hence notify_all.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST(InotifyWatcher, AnOverflowingQueueIsReportedAsAnError) {
  // While the handler holds the thread nobody reads the queue; more events
  // than it holds make the kernel drop the rest and say so.
  long limit = 0;
  // If the file cannot be read, the limit stays 0 and the test is skipped. The upper bound keeps
  // the work finite: 200,000 events already take 100,100 files.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  if (limit <= 0 || limit > 200'000) GTEST_SKIP() << "inotify queue limit " << limit << " is too large to fill";

  testing::TempTree tree;
  tree.dir("notes");
  Reports reports;
  HeldHandler held;
  auto watcher = startWatcher(held.handler(reports));
  ASSERT_EQ(watcher->watchFolder(tree.text("notes")), std::nullopt);

  // This one change brings the watcher's thread into the handler. The flood must not start
  // earlier, or the thread could go on emptying the queue meanwhile.
  tree.file("notes/first.md");
  ASSERT_TRUE(held.waitEntered());
  // Each file queues two events: created, and closed after writing.
  for (long i = 0; i < limit / 2 + 100; ++i) {
    // With a limit of 16,384 the loop makes 8,292 files and so 16,584 events, 200 more than fit.
    int fd = ::open(tree.text("notes/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // The thread can now read on and reach the kernel's overflow marker, which becomes the error
  // awaited below.
  held.release();

  ASSERT_TRUE(reports.errors.waitFor([](auto& e) { return !e.empty(); }));
  EXPECT_EQ(reports.errors.items().front(),
            "Too many file-system changes arrived at once; some changes may have been missed");
}

TEST(InotifyWatcher, DestructionWaitsForARunningHandlerAndNothingIsCalledAfterIt) {
  testing::TempTree tree;
  tree.dir("notes");
  // Atomic, because the watcher's thread writes these while the test thread reads them.
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<bool> finished{false};
  WatchHandler slow{[&](Batch) {
                      ++calls;
                      inside = true;
                      std::this_thread::sleep_for(300ms);
                      finished = true;
                    },
                    [&](std::vector<std::string>) { ++calls; }};
  auto watcher = startWatcher(slow);
  ASSERT_EQ(watcher->watchFolder(tree.text("notes")), std::nullopt);

  tree.file("notes/a.md");
  // The deadline turns a missing report into a failed check instead of an endless loop.
  auto deadline = std::chrono::steady_clock::now() + testing::kDeadline;
  while (!inside && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(inside);
  tree.file("notes/b.md");  // pending when the watcher goes, never to be reported

  // The handler is still in its 300 ms sleep at this point. Finding finished set right afterwards
  // shows that the destructor waited for it to return.
  watcher.reset();
  EXPECT_TRUE(finished);
  int callsAtEnd = calls;
  std::this_thread::sleep_for(testing::kSettle);
  EXPECT_EQ(calls, callsAtEnd);
  // One call in total means that b.md was reported neither during destruction nor in the settling
  // time after it.
  EXPECT_EQ(callsAtEnd, 1);
}

}  // namespace
}  // namespace sorvel::platform
