#pragma once

// The file a release asset is downloaded into: created new in the install
// folder under a name no other run can hold, hashed (SHA-256) as each chunk
// is written, never executable, and removed when the download object goes
// away unless the install kept it.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tidewharf::core::managed_binary {

// A unique name in `dir` starting with "." + `stem` and ending with `suffix`.
std::filesystem::path unique_file_beside(const std::filesystem::path& dir, std::string_view stem,
                                         std::string_view suffix);

class AssetDownloadFile {
 public:
  // Throws ManagedBinaryError Io.
  AssetDownloadFile(const std::filesystem::path& dir, std::string_view asset_name);
  ~AssetDownloadFile();
  AssetDownloadFile(const AssetDownloadFile&) = delete;
  AssetDownloadFile& operator=(const AssetDownloadFile&) = delete;

  void write(std::string_view chunk);
  // Flushes and closes; the 64 lower-case hex digits of what was written.
  std::string finish();
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  struct Digest;
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t bytes_ = 0;
  std::unique_ptr<Digest> digest_;
};

}  // namespace tidewharf::core::managed_binary
