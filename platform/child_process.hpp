#pragma once

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_search.hpp"

namespace tidewharf::platform {

// A tool to run: the program (a path, or a name looked up on PATH), its
// arguments as separate values (never a shell line), variables to set on top
// of our environment, and the working folder.
struct ChildCommand {
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::filesystem::path> working_dir;
};

struct CapturedRun {
  int exit_code = 0;  // 128 + signal number when a signal ended it
  std::string out;
  std::string err;
};

// Runs the command with standard input closed and both outputs captured, in a
// process group of its own, and waits for it to end. Throws std::system_error
// when it cannot be started (a program that is not found gives
// std::errc::no_such_file_or_directory). A run abandoned before its end (its
// wait cancelled, its frame destroyed) kills the child's process group: the
// tool and whatever it started.
boost::asio::awaitable<CapturedRun> run_captured(ChildCommand command);

// The same with a time limit on the whole run: nullopt when the limit passed
// first, in which case the child's process group has been killed, as it is
// when the run is abandoned.
boost::asio::awaitable<std::optional<CapturedRun>> run_captured_for(
    ChildCommand command, std::chrono::milliseconds limit);

// Starts the command with every standard stream the null device, in a
// process group of its own, and returns its pid at once; the child is
// reaped on the executor when it ends, so no zombie stays behind. Throws
// std::system_error when it cannot be started.
pid_t spawn_reaped(const boost::asio::any_io_executor& executor, const ChildCommand& command);

// Which of a child's output pipes a line came from.
enum class ChildStream { Out, Err };

// One line of a child's output: the bytes before its "\n" (a "\r" before
// the "\n" taken off too), or the bytes of a last line without one. The
// bytes are not checked: they need not be text.
struct ChildLine {
  ChildStream stream = ChildStream::Out;
  std::string text;
};

// A running child whose standard output and standard error are read as
// lines, both at once, in the order they arrive. Started like run_captured
// (standard input the null device, a process group of its own). Destroying
// it while the child runs kills the child's process group.
class ChildLines {
 public:
  // Throws std::system_error when the command cannot be started.
  ChildLines(const boost::asio::any_io_executor& executor, const ChildCommand& command);
  ~ChildLines();
  ChildLines(const ChildLines&) = delete;
  ChildLines& operator=(const ChildLines&) = delete;

  int pid() const;
  // The next line of either pipe; none once both have ended. Throws
  // std::system_error when a pipe fails. A cancelled wait loses no line.
  boost::asio::awaitable<std::optional<ChildLine>> next();
  // Whether the child has exited, without waiting. Throws std::system_error
  // when the system cannot say.
  bool exited();
  // Kills the child's process group unless the child has exited; a failure
  // of the kill is ignored.
  void kill();
  // Waits for the exit: the exit code read as a signed 32-bit number, or
  // 128 + the signal that ended it. Throws std::system_error.
  boost::asio::awaitable<int> wait();

  // What the child's pipe readers share with it; opaque.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A running child whose two output pipes its owner reads as it likes: the
// standard error line by line, the standard output as bytes. Started like
// run_captured (standard input the null device, a process group of its
// own). Destroying it while the child runs kills the child's process
// group. Use it from one strand: the readers and the wait may run at once.
class ChildPipes {
 public:
  // Throws std::system_error when the command cannot be started.
  ChildPipes(const boost::asio::any_io_executor& executor, const ChildCommand& command);
  ~ChildPipes();
  ChildPipes(const ChildPipes&) = delete;
  ChildPipes& operator=(const ChildPipes&) = delete;

  int pid() const;
  // The next line of standard error as ChildLine reads it; none at its end.
  // Throws std::system_error when the pipe fails.
  boost::asio::awaitable<std::optional<std::string>> next_err_line();
  // The next line of standard error when the whole of it has been read
  // already, taken without a wait (a burst of lines costs no suspension
  // each); none otherwise, and next_err_line() then reads on.
  std::optional<std::string> buffered_err_line();
  // The standard output from here to its end; a read error ends it with
  // what arrived.
  boost::asio::awaitable<std::string> read_out();
  // Some of the standard output into `data` (at most `size` bytes), as
  // soon as any has come: the count, 0 at its end (a read error ends it).
  boost::asio::awaitable<std::size_t> read_out_some(char* data, std::size_t size);
  // Kills the child's process group unless its exit has been collected; a
  // failure of the kill is ignored.
  void kill();
  // Waits for the exit, as ChildLines::wait. Throws std::system_error.
  boost::asio::awaitable<int> wait();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tidewharf::platform
