#pragma once

#include <filesystem>
#include <string>

namespace tidewharf::core::backup {

// A new folder from mkdtemp in the system's temporary folder, removed with
// its contents when this goes away (also when its task is dropped).
// Throws CoreApiError Io when it cannot be made.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix);
  // The folder at exactly `path`, made new (0700), so its name can be
  // recorded before it exists. Throws CoreApiError Io when it cannot be
  // made (or already exists).
  static TempFolder at(std::filesystem::path path) { return TempFolder(std::move(path), Exact{}); }
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  struct Exact {};
  TempFolder(std::filesystem::path path, Exact);
  std::filesystem::path path_;
};

// Writes `bytes` to a new or replaced file, 0600. Throws CoreApiError Io.
void write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tidewharf::core::backup
