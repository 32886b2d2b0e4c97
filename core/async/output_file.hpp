#pragma once

// The file an export writes whole to a path the user named: an image's
// archive, a log, the stored events. A pipe or a character device there is
// written in place without holding a thread: its open waits for a reader
// and its writes for room on the caller's executor, and both end when the
// caller is cancelled or its runtime stops (special_file.hpp), so a reader
// that holds the pipe without reading never blocks the program. Anything
// else goes to a temporary beside the path, written on the blocking pool,
// that only the commit renames over it (platform::FileReplacement): an
// export that fails or is given up leaves the path as it was.
//
// Failures throw std::filesystem::filesystem_error with the system's code
// (ECANCELED for the runtime's stop, EPIPE for a reader gone).

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "platform/temporary_file.hpp"

namespace tidewharf::core::async {

class OutputFile {
 public:
  struct Options {
    // A new file's permission bits, less the umask; a file that is there
    // keeps its own.
    mode_t new_mode = 0666;
    // Told the temporary's name before it is made, then handed its open
    // descriptor (an export's journal); on the blocking pool, and what
    // either throws fails the open. Not called for a file written in place.
    platform::TemporaryNameHook before_create;
    std::function<void(int fd)> created;
  };

  // Looks at the path on the blocking pool (it fails as opening it for
  // writing would: a folder, a missing folder, a file that may not be
  // written), then opens it. A pipe nobody reads yet is opened once
  // something opens it for reading.
  static boost::asio::awaitable<OutputFile> open(std::filesystem::path path, Options options);

  OutputFile();
  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  // Without a commit a temporary is removed and the path left as it was.
  ~OutputFile();

  // Every byte; `bytes` must stay valid until it is done.
  boost::asio::awaitable<void> write(std::string_view bytes);
  // Renames the whole temporary over the path (flushed first); a file
  // written in place is closed. A caller cancelled before the rename (while
  // the flush runs, or before the commit began) has the temporary removed
  // and the path left as it was: the commit fails with ECANCELED, or with
  // the cancellation itself. Once renamed, the commit has succeeded
  // whatever cancellation comes.
  boost::asio::awaitable<void> commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole of `bytes` written to `path` as an output file: opened, written
// and committed. Throws as the steps do.
boost::asio::awaitable<void> write_output_file(std::filesystem::path path, std::string_view bytes,
                                               OutputFile::Options options = {});

}  // namespace tidewharf::core::async
