#pragma once

// A pipe or a character device at a path the user named (an export's
// target, an import's source), read or written without holding a thread.
// Its open never blocks, and every wait for the other end (a reader to
// open the pipe, room in it, data from its writer) is an asynchronous wait
// on the caller's executor: nothing of it sits on the blocking pool, which
// every other file call and the host look-ups share. A wait ends when the
// caller is cancelled (the operation is abandoned, nothing more is read or
// written) and when its runtime stops (stop_special_file_waits), since a
// pipe nobody opens would otherwise hold the program's exit for good.
//
// Regular files, folders and block devices never wait on a peer: they stay
// with the blocking pool (blocking.hpp).
//
// Failures throw std::filesystem::filesystem_error with the system's code:
// ECANCELED for a stop, EPIPE for a reader gone, ENXIO for a device that
// is not there. A cancelled caller sees boost::system::system_error
// operation_aborted.

#include <filesystem>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

// Whether `path` (links followed) names a pipe or a character device: what
// SpecialFile is for. Looks without opening it; false when it cannot tell.
bool is_pipe_or_character_device(const std::filesystem::path& path);

class SpecialFile {
 public:
  // Opens `path` for writing. A pipe that nobody reads yet is opened once
  // something opens it for reading.
  static boost::asio::awaitable<SpecialFile> open_for_writing(std::filesystem::path path);
  // Opens `path` for reading, at once; a pipe's writer is waited for by
  // read_some.
  static boost::asio::awaitable<SpecialFile> open_for_reading(std::filesystem::path path);

  // Holds no file (a value to move an opened one into).
  SpecialFile();
  SpecialFile(SpecialFile&&) noexcept;
  SpecialFile& operator=(SpecialFile&&) noexcept;
  ~SpecialFile();

  const std::filesystem::path& path() const;

  // Writes every byte, waiting for room while the reader reads; a reader
  // gone fails with EPIPE (and raises no signal).
  boost::asio::awaitable<void> write_all(std::string_view bytes);
  // Up to `size` bytes; 0 once the pipe's writer has closed it (or the
  // device has ended). Waits for a pipe's first writer.
  boost::asio::awaitable<std::size_t> read_some(char* data, std::size_t size);

 private:
  struct State;
  explicit SpecialFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Ends every wait of the special files of `executor`'s runtime (its
// execution context), those waiting now and any that begins later (an open
// whose look at the path was still queued): each fails with ECANCELED. The
// files of another runtime wait as usual (a program's tests start several
// in one process). Each program calls it as its stop begins, before it
// waits for its calls in progress to end. Any thread.
void stop_special_file_waits(const boost::asio::any_io_executor& executor);

}  // namespace tidewharf::core::async
