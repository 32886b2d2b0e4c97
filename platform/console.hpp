#pragma once

// The console of the command line's interactive terminal on Linux: raw
// input, the window size, and a reader of standard input that can be
// stopped without leaving a read behind.

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tidewharf::platform {

struct ConsoleSize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  friend bool operator==(const ConsoleSize&, const ConsoleSize&) = default;
};

// The window size of the terminal on the descriptor (TIOCGWINSZ), standard
// output by default. Throws std::system_error.
ConsoleSize console_size(int fd = 1);

// The mode of raw input: no line editing, no echo, and no signal, flow
// control or literal-next keys, so Ctrl-C, Ctrl-S, Ctrl-Q and Ctrl-V reach
// the program as bytes; Enter stays a carriage return. Reads return as soon
// as one byte is there. The output flags are left as they are.
termios raw_input_mode(termios mode);

// Raw input on a terminal while it lives. Leaving restores the mode that was
// in force on entry, whatever it was (echo off stays off).
class RawConsole {
 public:
  // Throws std::system_error when the descriptor is no terminal.
  explicit RawConsole(int fd = 0);
  ~RawConsole();
  RawConsole(const RawConsole&) = delete;
  RawConsole& operator=(const RawConsole&) = delete;

 private:
  int fd_;
  termios saved_{};
};

// Reads a descriptor only once poll says input is there, and waits on a
// pipe of its own beside it, so that stop() ends a waiting read at once:
// the descriptor never turns non-blocking, and no byte typed after the stop
// is taken from the next program.
class InputReader {
 public:
  // Throws std::system_error when the wake-up pipe cannot be made.
  explicit InputReader(int fd = 0);
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Blocks until input, its end or stop(): the number of bytes read (0 at
  // the end of input), or none once stopped. Throws std::system_error.
  std::optional<std::size_t> read(char* buffer, std::size_t size);
  // From any thread; read() returns none from now on.
  void stop();

 private:
  int fd_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopped_{false};
};

}  // namespace tidewharf::platform
