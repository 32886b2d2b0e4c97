#pragma once

// The candidate app files of a repository snapshot (a gzip-compressed tar
// archive held in memory), read within the source's limits.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/default_sources.hpp"

namespace tidewharf::core::apps {

struct RepoArchiveFile {
  // The archive path without its top folder.
  std::string path;
  std::string content;
  friend bool operator==(const RepoArchiveFile&, const RepoArchiveFile&) = default;
};

// Why an archive gave no files; the text is the source's sync error.
class ArchiveImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compose YAML, docker-compose.json and .env files below the top folder, in
// archive order. Throws ArchiveImportError; nothing is returned partly.
std::vector<RepoArchiveFile> import_apps_from_archive(std::string_view archive, const SourceSyncLimits& limits);

}  // namespace tidewharf::core::apps
