#pragma once

// A named pipe read in a test as its user would read it: opened (which
// waits for its writer) and read to its end.

#include <cstddef>
#include <filesystem>
#include <future>
#include <string>

namespace tidewharf::testing {

// Opens the pipe for reading, takes at most `limit` bytes and closes it.
std::string read_pipe(const std::filesystem::path& pipe, std::size_t limit = std::string::npos);

// Reads the pipe whole on a thread of its own from now on.
class PipeReader {
 public:
  explicit PipeReader(std::filesystem::path pipe);
  // What was read. A writer that never came is stood in for, so the
  // thread ends either way.
  std::string finish();

 private:
  std::filesystem::path pipe_;
  std::future<std::string> read_;
};

}  // namespace tidewharf::testing
