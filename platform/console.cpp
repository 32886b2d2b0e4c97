/*
 * Switches a terminal to byte-wise input and reads it so that another thread can interrupt the
 * wait. RawConsole saves the current mode, applies what raw_input_mode derives from it, and writes
 * the saved one back on destruction. InputReader::read sleeps in poll on both the input and a
 * private pipe, which stop() writes to.
 */
#include "platform/console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tidewharf::platform {

namespace {

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

ConsoleSize console_size(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) throw_errno("reading the terminal size");
  return {size.ws_col, size.ws_row};
}

termios raw_input_mode(termios mode) {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

RawConsole::RawConsole(int fd) : fd_(fd) {
  if (::tcgetattr(fd_, &saved_) != 0) throw_errno("reading the console mode");
  const termios raw = raw_input_mode(saved_);
  if (::tcsetattr(fd_, TCSANOW, &raw) != 0) throw_errno("setting the console to raw mode");
}

RawConsole::~RawConsole() {
  // Nothing better to do when the terminal is gone.
  (void)::tcsetattr(fd_, TCSANOW, &saved_);
}

InputReader::InputReader(int fd) : fd_(fd) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw_errno("creating the input wake-up pipe");
}

InputReader::~InputReader() {
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::optional<std::size_t> InputReader::read(char* buffer, std::size_t size) {
  for (;;) {
    if (stopped_) return std::nullopt;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw_errno("waiting for standard input");
    }
    // Stop wins even when input is ready too, leaving those bytes unread.
    if (stopped_ || fds[1].revents != 0) return std::nullopt;
    if (fds[0].revents == 0) continue;
    // poll also wakes for a hang-up or error; this call then tells which.
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    throw_errno("reading standard input");
  }
}

void InputReader::stop() {
  // The wake-up byte is never drained, so a stop() landing between read()'s flag check and its
  // poll still ends that poll.
  stopped_ = true;
  (void)!::write(wake_[1], "x", 1);
}

}  // namespace tidewharf::platform
