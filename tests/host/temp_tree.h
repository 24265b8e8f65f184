// A real temporary folder tree for host tests, removed when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace sorvel::testing {

class TempTree {
 public:
  // A failed mkdtemp surfaces as an exception here, because canonical throws for a path that does
  // not exist.
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvel-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    // Canonical from the start, so that expectations compare with canonical answers.
    root_ = std::filesystem::canonical(made ? made : pattern);
  }
  ~TempTree() {
    // The error code keeps both calls from throwing in the destructor. Full owner rights come back
    // first, since a test may have taken them from the root and removal would then fail.
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path path(std::string_view rel) const { return root_ / rel; }
  std::string text(std::string_view rel) const { return path(rel).string(); }

  std::filesystem::path dir(std::string_view rel) const {
    std::filesystem::create_directories(path(rel));
    return path(rel);
  }
  // Missing parent folders are created and an existing file is replaced. The temporary stream
  // closes at the end of its statement, so the content is written before the path is returned.
  std::filesystem::path file(std::string_view rel, std::string_view content = "# x\n") const {
    auto p = path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  // The target need not exist, but an entry already at rel makes create_symlink throw.
  std::filesystem::path link(std::string_view rel, const std::filesystem::path& target) const {
    auto p = path(rel);
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace sorvel::testing
