// File-service benchmarks on generated trees; prints figures, asserts nothing.
//   bench_files [folder for the generated trees]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fs/listing.h"
#include "fs/search.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The temporary stream creates the file, or empties an existing one, and closes it at the end of
// the statement, so one file is open at a time.
void touch(const fs::path& path) { std::ofstream(path) << ""; }

// 10 000 folders (100 × 100) of 10 files each; every fifth file is Markdown.
void makeSearchTree(const fs::path& root) {
  for (int a = 0; a < 100; ++a) {
    for (int b = 0; b < 100; ++b) {
      fs::path folder = root / ("d" + std::to_string(a)) / ("e" + std::to_string(b));
      fs::create_directories(folder);
      // f % 5 is 0 for file0 and file5, so each folder gets 2 Markdown files and the whole tree 20
      // 000.
      for (int f = 0; f < 10; ++f) touch(folder / ("file" + std::to_string(f) + (f % 5 == 0 ? ".md" : ".txt")));
    }
  }
}

// 200 sub-folders of 2000 non-Markdown files each.
void makeEmptyFoldersTree(const fs::path& root) {
  for (int d = 0; d < 200; ++d) {
    fs::path folder = root / ("sub" + std::to_string(d));
    fs::create_directories(folder);
    for (int f = 0; f < 2000; ++f) touch(folder / ("f" + std::to_string(f) + ".txt"));
  }
}

// The time includes starting the shell. A command that fails is reported on stderr, but its time
// is still returned and printed.
double timeCommand(const std::string& command) {
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "command failed: %s\n", command.c_str());
  return millisecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "sorvel-bench-files";
  fs::path searchRoot = base / "search";
  fs::path emptyRoot = base / "empty";
  // Folders are made in ascending order, so d99 appears only after d0 to d98 are filled. A tree
  // found here is reused; a change to the loop bounds in makeSearchTree needs a matching change to
  // this name.
  if (!fs::exists(searchRoot / "d99")) {
    std::printf("generating 100 000 files in 10 000 folders under %s ...\n", searchRoot.c_str());
    makeSearchTree(searchRoot);
  }
  if (!fs::exists(emptyRoot / "sub199")) {
    std::printf("generating 200 folders of 2 000 files under %s ...\n", emptyRoot.c_str());
    makeEmptyFoldersTree(emptyRoot);
  }

  // Two lists keep the 400 000 files of the other tree out of the walk that findFiles makes over
  // its roots.
  sorvel::fs::RootList roots;
  sorvel::fs::RootList emptyRoots;
  auto grant = [](const sorvel::fs::Path&) -> std::optional<std::string> { return std::nullopt; };
  sorvel::fs::addRoot(roots, searchRoot.native(), grant);
  sorvel::fs::addRoot(emptyRoots, emptyRoot.native(), grant);

  for (int run = 0; run < 3; ++run) {
    // The quotes keep a path with spaces in one piece, and discarding the output leaves printing
    // out of the time.
    std::string find = "find '" + searchRoot.native() + "' -name '*.md' > /dev/null";
    double findMs = timeCommand(find);
    auto start = Clock::now();
    auto found = sorvel::fs::findFiles(roots, "no-such-name");  // walks everything
    double searchMs = millisecondsSince(start);
    // A ratio above 1 means the search was slower than find: 50 ms against 40 ms prints 1.25.
    std::printf("find_files (full walk, %zu matches): %.1f ms; find -name '*.md': %.1f ms; ratio %.2f\n",
                found.matches.size(), searchMs, findMs, searchMs / findMs);
  }
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    auto listing = sorvel::fs::listDir(emptyRoots, emptyRoot.native(), true);
    double ms = millisecondsSince(start);
    // A listing that failed is printed as 0 folders.
    std::printf("list_dir hideEmpty over 200 folders × 2 000 files: %.1f ms, %zu folders shown\n", ms,
                listing ? listing.value().dirs.size() : 0);
  }
  return 0;
}
