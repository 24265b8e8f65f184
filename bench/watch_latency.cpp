// How long after a save the watcher reports it: the time from the end of a
// write to the handler receiving the file's path, with the product's 200 ms
// debounce. Prints min / median / max over a series of writes, and the same
// figures less the debounce (the cost of the watcher itself).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/watcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

constexpr auto kDebounce = std::chrono::milliseconds(200);
constexpr int kWrites = 20;

// Passes the arrival time from the handler to main. Both touch last only under the mutex, and an
// empty last means nothing was reported since the latest reset.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Clock::time_point> last;
};

}  // namespace

int main() {
  // mkdtemp writes the chosen name over the six X characters, so pattern must be writable and
  // afterwards holds the real folder.
  std::string pattern = (std::filesystem::temp_directory_path() / "sorvel-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  // Symbolic links are resolved first because the handler compares paths as text.
  std::filesystem::path folder = std::filesystem::canonical(pattern);
  std::filesystem::path file = folder / "note.md";

  Arrivals arrivals;
  sorvel::platform::WatchHandler handler;
  handler.onEvents = [&](std::vector<sorvel::platform::WatchEvent> batch) {
    // Taken before the path search and the lock, so neither adds to the latency.
    auto now = Clock::now();
    for (const auto& event : batch) {
      if (std::find(event.paths.begin(), event.paths.end(), file.string()) == event.paths.end()) continue;
      std::lock_guard lock(arrivals.mutex);
      arrivals.last = now;
      arrivals.changed.notify_all();
    }
  };
  handler.onErrors = [](std::vector<std::string> errors) {
    for (const auto& error : errors) std::fprintf(stderr, "watch error: %s\n", error.c_str());
  };

  std::string error;
  auto watcher = sorvel::platform::DebouncedWatcher::create(kDebounce, handler, error);
  if (!watcher) {
    std::fprintf(stderr, "cannot start watcher: %s\n", error.c_str());
    return 1;
  }
  if (auto failed = watcher->watchFolder(folder.string())) {
    std::fprintf(stderr, "cannot watch %s: %s\n", folder.c_str(), failed->c_str());
    return 1;
  }

  std::vector<double> latencies;
  for (int i = 0; i < kWrites; ++i) {
    {
      // Cleared before the write: clearing it afterwards could erase a quick report and leave the
      // wait to time out.
      std::lock_guard lock(arrivals.mutex);
      arrivals.last.reset();
    }
    // The stream is a temporary, flushed and closed at the end of this statement, so the clock is
    // read after the close.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "# revision " << i << "\n";
    auto written = Clock::now();

    std::unique_lock lock(arrivals.mutex);
    // The predicate is checked before sleeping and after each wake-up, so a report that came
    // before the wait still counts and a stray wake-up does not.
    if (!arrivals.changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrivals.last.has_value(); })) {
      std::fprintf(stderr, "write %d was not reported within 10 s\n", i);
      return 1;
    }
    latencies.push_back(Millis(*arrivals.last - written).count());
  }
  // Dropped before the folder is removed, so the clean-up does not happen under a live watcher.
  watcher.reset();
  std::filesystem::remove_all(folder);

  std::sort(latencies.begin(), latencies.end());
  double debounce = Millis(kDebounce).count();
  size_t middle = latencies.size() / 2;
  // With 20 writes middle is 10, and the median is the mean of the sorted values at 9 and 10.
  double median = latencies.size() % 2 ? latencies[middle] : (latencies[middle - 1] + latencies[middle]) / 2;
  std::printf("watch latency over %d writes, debounce %.0f ms\n", kWrites, debounce);
  std::printf("  write to handler: min %.2f ms, median %.2f ms, max %.2f ms\n", latencies.front(), median,
              latencies.back());
  std::printf("  beyond debounce:  min %.2f ms, median %.2f ms, max %.2f ms\n", latencies.front() - debounce,
              median - debounce, latencies.back() - debounce);
  return 0;
}
