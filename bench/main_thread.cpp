// How long the main thread is held by the slow commands, measured through the
// real command table: every slice of main-thread work (the dispatch itself and
// each task posted back to the main thread) is timed, and the longest slice
// and the time to the answer are printed. The answer is encoded for the page
// where the reply receives it, as the window host does. Asserts nothing.
//   bench_main_thread [folder for the generated trees]
// BENCH_ONLY=text measures (and generates trees for) only the cases whose
// name contains the text.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/commands.h"
#include "app/data_files.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using sorvel::channel::Answer;
using sorvel::channel::Json;

namespace {

double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void touch(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

// 10 000 folders (100 × 100) of 10 files each; every fifth file is Markdown.
void makeSearchTree(const fs::path& root) {
  for (int a = 0; a < 100; ++a) {
    for (int b = 0; b < 100; ++b) {
      fs::path folder = root / ("d" + std::to_string(a)) / ("e" + std::to_string(b));
      fs::create_directories(folder);
      for (int f = 0; f < 10; ++f) touch(folder / ("file" + std::to_string(f) + (f % 5 == 0 ? ".md" : ".txt")));
    }
  }
}

// Markdown of exactly `size` bytes: short paragraphs with some inline code,
// quotes and backslashes, which the answer's encoding has to escape.
void makeBigMarkdown(const fs::path& file, size_t size) {
  fs::create_directories(file.parent_path());
  std::string text;
  text.reserve(size);
  for (int line = 0; text.size() < size; ++line) {
    text += "Line " + std::to_string(line) + " with `code`, \"quotes\", a back\\slash and\ta tab.\n";
    if (line % 20 == 19) text += "\n## Heading " + std::to_string(line) + "\n\n";
  }
  text.resize(size);
  text.back() = '\n';
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void makeHugeFolder(const fs::path& folder, int entries) {
  fs::create_directories(folder);
  for (int i = 0; i < entries; ++i) touch(folder / ("n" + std::to_string(i) + (i % 10 == 0 ? ".md" : ".txt")));
}

// The main thread's queue: tasks posted from workers, run by the bench's own thread.
class MainQueue {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }
  // Runs posted tasks until `done`; answers the longest single task.
  double runUntil(const bool& done) {
    double longest = 0;
    while (!done) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      auto start = Clock::now();
      task();
      longest = std::max(longest, msBetween(start, Clock::now()));
    }
    return longest;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

bool selected(const char* what) {
  const char* only = std::getenv("BENCH_ONLY");
  return !only || std::string(what).find(only) != std::string::npos;
}

struct Bench {
  sorvel::app::AppState state;
  sorvel::app::HostLink link;
  sorvel::app::DataFiles data{[]() -> sorvel::Result<std::string> { return sorvel::Failure{"none"}; }};
  sorvel::channel::CommandTable table;
  MainQueue main;
  sorvel::app::CommandWorkers workers{[this](std::function<void()> task) { main.post(std::move(task)); }};

  Bench() { sorvel::app::registerCommands(table, state, link, data, workers); }

  void measure(const char* what, const std::string& command, const Json& args) {
    if (command != "add_root" && !selected(what)) return;
    bool done = false;
    bool ok = false;
    auto start = Clock::now();
    table.dispatch(command, args, [&](Answer a) {
      std::string text = sorvel::channel::encodeAnswer(a);
      ok = a.ok && text.size() > 16;
      done = true;
    });
    double dispatch = msBetween(start, Clock::now());
    double longestTask = main.runUntil(done);
    double total = msBetween(start, Clock::now());
    std::printf("%-44s longest main-thread block %9.2f ms   answer after %9.1f ms   %s\n", what,
                std::max(dispatch, longestTask), total, ok ? "ok" : "error");
  }
};

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "sorvel-bench-main";
  fs::path searchRoot = base / "search";
  fs::path huge = base / "huge";
  fs::path watchRoot = base / "watch";
  fs::path bigFile = base / "read" / "big.md";
  if ((selected("find_files") || selected("list_dir")) && !fs::exists(searchRoot / "d99" / "e99")) {
    std::printf("generating 100 000 files in 10 000 folders under %s ...\n", searchRoot.c_str());
    makeSearchTree(searchRoot);
  }
  if (selected("list_dir") && !fs::exists(huge / "n999999.txt")) {
    std::printf("generating a folder of 1 000 000 entries under %s ...\n", huge.c_str());
    makeHugeFolder(huge, 1000000);
  }
  if (!fs::exists(bigFile) || fs::file_size(bigFile) != 8u * 1024 * 1024) makeBigMarkdown(bigFile, 8u * 1024 * 1024);
  Json paths = Json::array();
  for (int d = 0; d < 100; ++d) {
    fs::path folder = watchRoot / ("f" + std::to_string(d));
    fs::create_directories(folder);
    for (int i = 0; i < 200; ++i) paths.push_back((folder / ("open" + std::to_string(i) + ".md")).native());
  }

  for (int run = 0; run < 2; ++run) {
    Bench bench;
    for (const auto& root : {searchRoot, huge, watchRoot, base}) {
      bench.measure("add_root", "add_root", {{"path", root.native()}});
    }
    bench.measure("watch_files, 20 000 paths in 100 folders", "watch_files", {{"paths", paths}});
    bench.measure("find_files over 100 000 files", "find_files", {{"query", "no-such-name"}});
    bench.measure("list_dir, 1 000 000 entries", "list_dir", {{"path", huge.native()}, {"hideEmpty", false}});
    bench.measure("list_dir hideEmpty, 1 000 000 entries", "list_dir", {{"path", huge.native()}, {"hideEmpty", true}});
    bench.measure("list_dir hideEmpty over the search tree", "list_dir",
                  {{"path", searchRoot.native()}, {"hideEmpty", true}});
    // The sub-folder of a million entries is scanned, not listed: its
    // allowance of 2000 entries bounds what is read of it.
    bench.measure("list_dir hideEmpty, sub-folder of 1 000 000", "list_dir",
                  {{"path", base.native()}, {"hideEmpty", true}});
    bench.measure("watch_files, none", "watch_files", {{"paths", Json::array()}});
    bench.measure("read_markdown_file, 8 MiB", "read_markdown_file", {{"path", bigFile.native()}});
  }
  return 0;
}
