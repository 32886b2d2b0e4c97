#pragma once

#include <filesystem>
#include <string>

namespace tidewharf::testing {

// The repository's source folder and this build's binary folder.
std::filesystem::path source_dir();
std::filesystem::path binary_dir();
// A program this build made (bin/ of the binary folder), e.g. "tidewharf".
std::filesystem::path program_path(const std::string& name);

// Whether the tests run in CI (CI=true): there, what a test needs and cannot
// find is a failure, never a skip.
bool running_under_ci();

// A fresh folder under the system temporary folder, removed with everything in
// it when the object goes out of scope.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tw-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace tidewharf::testing
