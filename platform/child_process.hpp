#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The full path of a program name on PATH (a name holding "/" is checked as
// given); nullopt when there is no such executable file.
std::optional<std::filesystem::path> find_program(std::string_view name);

// Runs the command with standard input closed and both outputs captured, in a
// process group of its own, and waits for it to end. Throws std::system_error
// when it cannot be started (a program that is not found gives
// std::errc::no_such_file_or_directory).
boost::asio::awaitable<CapturedRun> run_captured(ChildCommand command);

// The same with a time limit on the whole run: nullopt when the limit passed
// first, in which case the child's process group has been killed.
boost::asio::awaitable<std::optional<CapturedRun>> run_captured_for(
    ChildCommand command, std::chrono::milliseconds limit);

}  // namespace tidewharf::platform
