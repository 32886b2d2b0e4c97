/*
 * Reads named pipes to their end or a limit, directly or on a thread of its own.
 */
#include "testing/pipe_reading.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tidewharf::testing {

std::string read_pipe(const std::filesystem::path& pipe, std::size_t limit) {
  const int fd = ::open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
  std::string out;
  char buffer[65536];
  while (fd >= 0 && out.size() < limit) {
    // Never asks for more than is left of the limit, so bytes beyond it are not taken from the
    // pipe.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  return out;
}

PipeReader::PipeReader(std::filesystem::path pipe)
    : pipe_(std::move(pipe)), read_(std::async(std::launch::async, [path = pipe_] { return read_pipe(path); })) {}

std::string PipeReader::finish() {
  if (read_.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    // Opening the write end releases a reader still waiting in open(), and closing it gives that
    // reader an end of file. With O_NONBLOCK this open fails instead of waiting when nobody reads.
    const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return read_.get();
}

}  // namespace tidewharf::testing
