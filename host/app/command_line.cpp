#include "app/command_line.h"

#include <sys/stat.h>

#include "fs/paths.h"

namespace sorvel::app {

std::vector<std::string> collectOpenPaths(const std::vector<std::string>& argv) {
  std::vector<std::string> paths;
  for (size_t i = 1; i < argv.size(); ++i) {
    auto canonical = fs::canonicalPath(argv[i]);
    if (!canonical) continue;
    struct stat info {};
    if (::stat(canonical.value().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (!fs::isMarkdownFile(canonical.value())) continue;
    paths.push_back(fs::toSlashPath(canonical.value()));
  }
  return paths;
}

}  // namespace sorvel::app
