/*
 * Runs the FUSE program as a child process and steers it with text lines over two pipes, one for
 * each direction. mount() spawns it and waits for "ready"; a test then calls hold_next_fsync(),
 * wait_held() and release() in that order. next_line() keeps input that arrived beyond the line it
 * returns. Closing the control pipe is what ends the child, and the destructor turns to force only
 * when that does not suffice.
 */
#include "testing/held_fs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/pipe_write.hpp"

extern char** environ;

namespace tidewharf::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Waits up to `limit` for the child's end; whether it ended.
bool reaped_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended.
    if (got == pid || (got < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace

std::unique_ptr<HeldFileSystem> HeldFileSystem::mount(std::string* why) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    *why = "/dev/fuse cannot be opened for reading and writing";
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot be used. From here on an early return
  // runs the destructor on whatever has been set so far.
  std::unique_ptr<HeldFileSystem> held(new HeldFileSystem);
  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps the parent's ends out of the child: with its own copy of the control
  // pipe's writing end, it would never see its input end. The dup2 actions below make descriptors
  // 0 and 1 without that flag.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    *why = "cannot make pipes";
    return nullptr;
  }
  // Beside the mount folder, not in it, as the mount would cover a file there.
  const fs::path errors = held->backing_.path().parent_path() / (held->mount_.path().filename().string() + ".stderr");
  std::string exe = program_path("tidewharf-test-held-fs").string();
  std::string backing = held->backing_.path().string();
  std::string mount_point = held->mount_.path().string();
  char* argv[] = {exe.data(), backing.data(), mount_point.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int rc = ::posix_spawn(&held->pid_, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  // Stored before rc is looked at, so that the destructor closes both when the start failed.
  held->control_ = to_child[1];
  held->events_ = from_child[0];
  if (rc != 0) {
    // The pid is unspecified after a failed spawn; -1 keeps the destructor from waiting for or
    // killing it.
    held->pid_ = -1;
    *why = "cannot start " + exe;
    return nullptr;
  }
  const std::optional<std::string> first = held->next_line(30s);
  // A timeout or the end of the child's output gives no value, which also differs from "ready".
  if (first != "ready") {
    std::error_code ignored;
    *why = "the FUSE file system did not mount: " + (fs::exists(errors, ignored) ? read_file(errors) : std::string());
    fs::remove(errors, ignored);
    return nullptr;
  }
  std::error_code ignored;
  fs::remove(errors, ignored);
  struct stat st {};
  // Stays 0 if stat fails, and the destructor then skips its forced unmount.
  if (::stat(mount_point.c_str(), &st) == 0) held->device_ = st.st_dev;
  return held;
}

HeldFileSystem::~HeldFileSystem() {
  // The end of its control releases every hold, unmounts and ends it.
  if (control_ >= 0) ::close(control_);
  if (pid_ > 0 && !reaped_within(pid_, 10s)) {
    ::kill(pid_, SIGKILL);
    reaped_within(pid_, 10s);
  }
  // Closed only after the wait, so that a late "held" line does not meet a pipe without a reader.
  if (events_ >= 0) ::close(events_);
  if (device_ != 0 && mounted()) {
    // The kernel names a FUSE connection's folder after the device's minor number. Aborting first
    // fails the requests still waiting; the lazy detach then works even with files open.
    std::ofstream(fs::path("/sys/fs/fuse/connections") / std::to_string(::minor(device_)) / "abort") << "1";
    ::umount2(mount_.path().c_str(), MNT_DETACH);
  }
}

void HeldFileSystem::send(const std::string& line) {
  const std::string text = line + "\n";
  // A failed or short write marks the test as failed and returns from here only; the caller runs
  // on.
  ASSERT_EQ(platform::write_without_sigpipe(control_, text.data(), text.size()), static_cast<ssize_t>(text.size()))
      << "held file system gone";
}

void HeldFileSystem::hold_next_fsync() { send("hold-next-fsync"); }

// Consumes one line; a timeout, the child's end or a different line all give false.
bool HeldFileSystem::wait_held(std::chrono::milliseconds limit) { return next_line(limit) == "held"; }

void HeldFileSystem::release() { send("release"); }

std::optional<std::string> HeldFileSystem::next_line(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // One read may bring several lines: "ready\nheld\n" returns "ready" and leaves "held\n" for
    // the next call, which then needs no poll.
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    // Worked out anew each round, so input arriving in pieces cannot stretch the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd ready{.fd = events_, .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t n = ::read(events_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool HeldFileSystem::mounted() const {
  std::ifstream info("/proc/self/mountinfo");
  // The blanks make the whole field match: "/tmp/a" is not found in a line for "/tmp/ab".
  const std::string where = " " + mount_.path().string() + " ";
  for (std::string line; std::getline(info, line);) {
    if (line.find(where) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tidewharf::testing
