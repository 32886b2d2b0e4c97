// The console layer on a pseudo-terminal of the test's own.
#include "platform/console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <system_error>

namespace tidewharf::platform {
namespace {

// A pseudo-terminal pair; the slave is the console under test.
struct ConsolePty {
  ConsolePty() {
    // winsize puts rows first: 40 rows of 100 columns.
    winsize size{40, 100, 0, 0};
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << std::strerror(errno);
  }
  ~ConsolePty() {
    ::close(master);
    ::close(slave);
  }
  termios mode() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    return t;
  }
  int master = -1;
  int slave = -1;
};

// Compares field by field, since the struct may hold padding or further members that do not matter
// here.
bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(Console, RawModeClearsInputFlagsAndRestoresTheSavedMode) {
  ConsolePty pty;
  // A mode a user may have set: echo already off, and output flags of note.
  termios before = pty.mode();
  before.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  before.c_iflag |= ICRNL | IXON;
  before.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &before), 0);
  // Read back because tcsetattr reports success even if only some of the changes were made; the
  // comparisons need what the terminal really holds.
  before = pty.mode();
  {
    RawConsole raw(pty.slave);
    const termios inside = pty.mode();
    for (const tcflag_t flag : {ICANON, ECHO, ISIG, IEXTEN}) EXPECT_EQ(inside.c_lflag & flag, 0u) << flag;
    for (const tcflag_t flag : {ICRNL, IXON}) EXPECT_EQ(inside.c_iflag & flag, 0u) << flag;
    EXPECT_EQ(inside.c_oflag, before.c_oflag);
    EXPECT_EQ(inside.c_cflag, before.c_cflag);
    EXPECT_EQ(inside.c_cc[VMIN], 1);
    EXPECT_EQ(inside.c_cc[VTIME], 0);
    // Nothing else of the input mode changes.
    EXPECT_EQ(inside.c_iflag | ICRNL | IXON, before.c_iflag);
    // ECHO is missing from the flags added back because it was already off on entry.
    EXPECT_EQ(inside.c_lflag | ICANON | ISIG | IEXTEN, before.c_lflag);
  }
  // Echo stays off, CR-to-NL comes back.
  EXPECT_TRUE(same_mode(pty.mode(), before));
}

TEST(Console, KeysReachTheReaderAsBytes) {
  ConsolePty pty;
  // Must precede the write below: the terminal interprets bytes as they arrive, so in the default
  // mode Ctrl-C would become a signal and never be read.
  RawConsole raw(pty.slave);
  // Enter, Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-V: nothing interprets them.
  const std::string keys = "\r\x03\x13\x11\x16";
  ASSERT_EQ(::write(pty.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  InputReader reader(pty.slave);
  std::string got;
  char buffer[64];
  // The keys may arrive over several reads. The check for a positive count keeps an early end of
  // input from looping forever.
  while (got.size() < keys.size()) {
    const auto n = reader.read(buffer, sizeof buffer);
    ASSERT_TRUE(n && *n > 0);
    got.append(buffer, *n);
  }
  EXPECT_EQ(got, keys);
}

TEST(Console, SizeComesFromTheTerminal) {
  ConsolePty pty;
  // ConsoleSize puts columns first, so the pair made with {40, 100} reads as {100, 40}.
  EXPECT_EQ(console_size(pty.slave), (ConsoleSize{100, 40}));
  winsize bigger{50, 132, 0, 0};
  // Both ends share one size, so a change made through the master shows on the slave.
  ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &bigger), 0);
  EXPECT_EQ(console_size(pty.slave), (ConsoleSize{132, 50}));
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // A pipe is no terminal, so both calls fail on their first request to the descriptor.
  EXPECT_THROW(console_size(pipe_fds[0]), std::system_error);
  EXPECT_THROW(RawConsole{pipe_fds[0]}, std::system_error);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// A stopped reader takes nothing more, and never turns the terminal
// non-blocking.
TEST(Console, StoppedReaderLeavesInputForTheNextProgram) {
  ConsolePty pty;
  RawConsole raw(pty.slave);
  InputReader reader(pty.slave);
  auto waiting = std::async(std::launch::async, [&] {
    char buffer[16];
    return reader.read(buffer, sizeof buffer);
  });
  // A timeout here means the read is still blocked, as it should be with nothing typed. The
  // descriptor's flags are then checked during that wait.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(::fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);
  reader.stop();
  EXPECT_EQ(waiting.get(), std::nullopt);
  char buffer[16];
  // Stopping is permanent: this second read returns at the flag without waiting.
  EXPECT_EQ(reader.read(buffer, sizeof buffer), std::nullopt);

  // Typed after the stop; the plain read below plays the next program and must get this byte.
  ASSERT_EQ(::write(pty.master, "k", 1), 1);
  pollfd ready{pty.slave, POLLIN, 0};
  // The 5-second bound makes a lost byte fail the test, where the blocking read alone would hang.
  ASSERT_EQ(::poll(&ready, 1, 5000), 1);
  EXPECT_EQ(::read(pty.slave, buffer, sizeof buffer), 1);
  EXPECT_EQ(buffer[0], 'k');
  EXPECT_EQ(::fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
}  // namespace tidewharf::platform
