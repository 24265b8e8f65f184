/*
 * Builds the sidebar's view of one folder: sub-folders and Markdown files, sorted by name. listDir
 * checks the scope, reads and sorts the entries, and, when empty folders are to be hidden, has
 * containsMarkdown search each candidate. Those searches draw on one budget, so a listing stays
 * bounded, and a folder whose search is cut short is shown.
 */
#include "fs/listing.h"

#include <fcntl.h>

#include <algorithm>

#include "fs/entries.h"

namespace sorvel::fs {

Contains containsMarkdown(const std::string& folder, int depth, size_t& allowance) {
  if (depth > kScanDepthLimit) return Contains::Undecided;
  std::vector<std::string> folders;
  {
    auto open = OpenFolder::open(AT_FDCWD, folder, /*followLinks=*/true);
    if (!open) return Contains::Undecided;
    // Entry by entry: once the allowance is spent nothing more of the folder
    // is read, however large it is.
    while (auto entry = open.value().next()) {
      // Tested only once an entry has turned up, so an empty folder is still No when the allowance
      // is 0.
      if (allowance == 0) return Contains::Undecided;
      --allowance;
      if (isSkippedName(entry->name) || entry->kind == EntryKind::Link) continue;
      if (entry->kind == EntryKind::Folder) {
        folders.push_back(joinPath(folder, entry->name));
      } else if (isMarkdownFile(entry->name)) {
        return Contains::Yes;
      }
    }
  }  // closed before the sub-folders are opened
  bool undecided = false;
  for (const auto& sub : folders) {
    if (isCacheDirectory(sub)) continue;
    switch (containsMarkdown(sub, depth + 1, allowance)) {
      case Contains::Yes: return Contains::Yes;
      // The search goes on, since a later sub-folder may still give a Yes.
      case Contains::Undecided: undecided = true; break;
      case Contains::No: break;
    }
  }
  return undecided ? Contains::Undecided : Contains::No;
}

Result<DirListing> listDir(RootList& roots, std::string_view path, bool hideEmpty) {
  auto scoped = checkScope(roots, path);
  if (!scoped) return Failure{scoped.error()};
  const std::string& folder = scoped.value().native();
  auto entries = readEntries(folder);
  if (!entries) return Failure{"Failed to read directory: " + entries.error()};
  // Sorting comes before the entry limit, so a truncated listing keeps the first names in order
  // and not whichever the system delivered first.
  sortByName(entries.value());

  DirListing listing;
  size_t budget = kListingScanBudget;
  for (const auto& entry : entries.value()) {
    // Decided before the entry is looked at: anything left unexamined counts.
    if (listing.dirs.size() + listing.files.size() >= kListingEntryLimit) {
      listing.truncated = true;
      break;
    }
    if (isSkippedName(entry.name) || entry.kind == EntryKind::Link) continue;
    std::string entryPath = joinPath(folder, entry.name);
    if (entry.kind == EntryKind::Folder) {
      if (isCacheDirectory(entryPath)) continue;
      if (hideEmpty) {
        // With a budget of 20000 and 2000 per folder, ten searches that use their full allowance
        // spend everything. After that, a folder with any entry is Undecided and therefore listed.
        size_t allowance = std::min(budget, kFolderScanAllowance);
        size_t before = allowance;
        Contains found = containsMarkdown(entryPath, 0, allowance);
        budget -= before - allowance;
        if (found == Contains::No) continue;
      }
      listing.dirs.push_back(DirEntry{toSlashPath(entryPath), lossyUtf8(entry.name)});
    } else if (isMarkdownFile(entry.name)) {
      listing.files.push_back(DirEntry{toSlashPath(entryPath), lossyUtf8(entry.name)});
    }
  }
  return listing;
}

}  // namespace sorvel::fs
