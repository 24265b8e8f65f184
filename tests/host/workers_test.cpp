// Slow commands on their lanes: answers come back on the main thread, in lane
// order, and a newer search supersedes an older one.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <optional>
#include <thread>

#include "app/app_state.h"
#include "app/commands.h"
#include "fs/paths.h"
#include "fs/reading.h"
#include "temp_tree.h"

namespace sorvel::app {
namespace {

using channel::Answer;
using channel::Json;

// The test's thread plays the main thread: it runs what the lanes post.
class MainQueue {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }
  // Runs posted tasks until `done` holds; false when nothing came for 20 s.
  bool runUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, std::chrono::seconds(20), [&] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

class WorkersTest : public ::testing::Test {
 protected:
  void SetUp() override { registerCommands(table, state, link, data, workers); }

  // Dispatches on this thread and records each answer with the thread it came on.
  void dispatch(const std::string& name, Json args) {
    size_t index = answers.size();
    answers.emplace_back();
    table.dispatch(name, args, [this, index](Answer a) {
      answers[index] = std::move(a);
      order.push_back(index);
      threads.push_back(std::this_thread::get_id());
    });
  }
  bool waitAll() {
    return main.runUntil([this] { return order.size() == answers.size(); });
  }

  testing::TempTree config;
  testing::TempTree tree;
  AppState state;
  HostLink link;
  DataFiles data{[this]() -> Result<std::string> { return config.text("sorvel"); }};
  MainQueue main;
  CommandWorkers workers{[this](std::function<void()> task) { main.post(std::move(task)); }};
  channel::CommandTable table;
  std::vector<std::optional<Answer>> answers;
  std::vector<size_t> order;
  std::vector<std::thread::id> threads;
};

TEST_F(WorkersTest, ANewerSearchSupersedesTheOlderOne) {
  for (int d = 0; d < 400; ++d) {
    for (int f = 0; f < 3; ++f) tree.file("d" + std::to_string(d) + "/n" + std::to_string(f) + ".md");
  }
  dispatch("add_root", {{"path", tree.root().native()}});
  // The search lane is held until all three searches are in, so that none
  // of the older ones can finish before the newer ones come, however fast
  // the machine.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  workers.answerLater(
      CommandWorkers::Lane::Search, "hold",
      [released] {
        released.wait();
        return Answer::value(Json::object());
      },
      [](Answer) {});
  dispatch("find_files", {{"query", "n"}});
  dispatch("find_files", {{"query", "n1"}});
  dispatch("find_files", {{"query", "d39/"}});
  release.set_value();
  ASSERT_TRUE(waitAll());
  // Superseded searches answer first, cut short; the newest one answers last and whole.
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));
  for (size_t superseded : {1, 2}) {
    ASSERT_TRUE(answers[superseded]->ok);
    EXPECT_TRUE(answers[superseded]->payload["truncated"].get<bool>());
    EXPECT_LT(answers[superseded]->payload["matches"].size(), 1200u);
  }
  const auto& last = answers[3]->payload;
  EXPECT_FALSE(last["truncated"].get<bool>());
  EXPECT_EQ(last["matches"].size(), 3u);  // d39/ only, not d390/
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(WorkersTest, SlowCommandsDoNotHoldUpOthers) {
  tree.file("a.md");
  tree.dir("big");
  dispatch("add_root", {{"path", tree.root().native()}});
  ASSERT_TRUE(waitAll());
  Json paths = Json::array();
  for (int i = 0; i < 20000; ++i) paths.push_back(tree.text("big/f" + std::to_string(i) + ".md"));
  paths.push_back(tree.text("a.md"));
  dispatch("watch_files", {{"paths", paths}});
  dispatch("list_dir", {{"path", tree.root().native()}, {"hideEmpty", true}});
  dispatch("stat_file", {{"path", tree.text("a.md")}});
  // stat_file answers while dispatched; the others come later from their lanes.
  EXPECT_EQ(order.back(), 3u);
  ASSERT_TRUE(waitAll());
  EXPECT_TRUE(answers[1]->ok) << answers[1]->payload;
  ASSERT_TRUE(answers[2]->ok) << answers[2]->payload;
  EXPECT_EQ(answers[2]->payload.dump(),
            R"({"dirs":[],"files":[{"path":")" + tree.text("a.md") + R"(","name":"a.md"}],"truncated":false})");
  EXPECT_EQ(answers[3]->payload, true);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  // Calls on one lane keep their order: the last watch_files wins.
  dispatch("watch_files", {{"paths", Json::array({tree.text("a.md")})}});
  dispatch("watch_files", {{"paths", Json::array()}});
  ASSERT_TRUE(waitAll());
  EXPECT_EQ(state.watcher.with([](auto& active) { return active != nullptr; }), false);
}


// The envelope the page receives, whether it was written on a lane or here.
Json received(const Answer& answer) { return Json::parse(channel::encodeAnswer(answer)); }

TEST_F(WorkersTest, ReadsAnswerLaterOnTheMainThreadInOrderWithTheirErrors) {
  // The largest file that may be read, with text the envelope has to escape.
  std::string big;
  for (int line = 0; big.size() < fs::kMaxFileSize; ++line) big += "line " + std::to_string(line) + " \"q\" \\ \t\n";
  big.resize(fs::kMaxFileSize);
  tree.file("big.md", big);
  tree.file("small.md", "# small\n");
  tree.file("over.md", std::string(fs::kMaxFileSize + 1, 'x'));
  tree.file("notes.txt", "plain");
  dispatch("add_root", {{"path", tree.root().native()}});
  ASSERT_TRUE(waitAll());

  dispatch("read_markdown_file", {{"path", tree.text("big.md")}});
  dispatch("read_markdown_file", {{"path", tree.text("small.md")}});
  dispatch("read_markdown_file", {{"path", tree.text("over.md")}});
  dispatch("read_markdown_file", {{"path", tree.text("notes.txt")}});
  dispatch("read_markdown_file", {{"path", tree.text("gone.md")}});
  dispatch("stat_file", {{"path", tree.text("small.md")}});
  // Behind the big read, none is done while dispatched: only stat_file has answered.
  EXPECT_EQ(order, (std::vector<size_t>{0, 6}));
  ASSERT_TRUE(waitAll());
  EXPECT_EQ(order, (std::vector<size_t>{0, 6, 1, 2, 3, 4, 5}));
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());

  Json first = received(*answers[1]);
  ASSERT_EQ(first["ok"], true) << first.dump().substr(0, 300);
  EXPECT_EQ(first["value"]["path"], tree.text("big.md"));
  EXPECT_EQ(first["value"]["size"], fs::kMaxFileSize);
  EXPECT_TRUE(first["value"]["content"] == big);
  EXPECT_EQ(received(*answers[2])["value"]["content"], "# small\n");
  // Errors keep their structure through the lane.
  Json over = received(*answers[3]);
  EXPECT_EQ(over["ok"], false);
  EXPECT_EQ(over["error"]["code"], "fileTooLarge") << over;
  EXPECT_EQ(received(*answers[4])["error"]["code"], "notMarkdown");
  EXPECT_EQ(received(*answers[5])["ok"], false);
}

TEST_F(WorkersTest, ASmallReadAnswersAtOnceUnlessAReadIsWaitingBeforeIt) {
  tree.file("small.md", "# small\n");
  tree.file("big.md", std::string(1024 * 1024, 'x'));
  dispatch("add_root", {{"path", tree.root().native()}});
  ASSERT_TRUE(waitAll());

  dispatch("read_markdown_file", {{"path", tree.text("small.md")}});
  EXPECT_EQ(order.back(), 1u) << "answered while dispatched";
  EXPECT_EQ(received(*answers[1]), Json::parse(R"({"ok":true,"value":{"path":")" + tree.text("small.md") +
                                                R"(","content":"# small\n","size":8}})"));

  // Behind a read on the lane, a small one waits its turn: a reload's
  // answer never overtakes the answer of an earlier read.
  dispatch("read_markdown_file", {{"path", tree.text("big.md")}});
  dispatch("read_markdown_file", {{"path", tree.text("small.md")}});
  EXPECT_EQ(order.back(), 1u);
  ASSERT_TRUE(waitAll());
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(received(*answers[2])["value"]["size"], 1024 * 1024);
  EXPECT_EQ(received(*answers[3]), received(*answers[1]));

  // Once the lane has answered, small reads are answered at once again.
  dispatch("read_markdown_file", {{"path", tree.text("small.md")}});
  EXPECT_EQ(order.back(), 4u);
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(WorkersTest, AReadTakesTheTextReadAheadOnItsLane) {
  tree.file("first.md", "# read ahead\n");
  dispatch("add_root", {{"path", tree.root().native()}});
  ASSERT_TRUE(waitAll());
  auto canonical = fs::canonicalPath(tree.text("first.md"));
  ASSERT_TRUE(canonical);
  state.readAhead.start(canonical.value(), fs::kMaxFileSize);
  dispatch("read_markdown_file", {{"path", tree.text("first.md")}});
  // The text read ahead is handed out once; the next read reads the file.
  dispatch("read_markdown_file", {{"path", tree.text("first.md")}});
  ASSERT_TRUE(waitAll());
  EXPECT_EQ(received(*answers[1]), Json::parse(R"({"ok":true,"value":{"path":")" + tree.text("first.md") +
                                                R"(","content":"# read ahead\n","size":13}})"));
  EXPECT_EQ(received(*answers[2]), received(*answers[1]));
}

}  // namespace
}  // namespace sorvel::app
