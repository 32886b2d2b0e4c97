/*
 * Lets one daemon at a time own a data folder, by means of a file that names the owner's process.
 * Taking the lock is a loop: try to create the file, and if it exists, judge its content and then
 * give up, wait, or delete it and try again. A stale file is never taken over in place, so
 * ownership always comes from a successful create. The RuntimeLock that results removes the file
 * when it is destroyed.
 */
#include "daemon/runtime_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "daemon/daemon_error.hpp"
#include "daemon/discovery.hpp"
#include "platform/data_dir.hpp"
#include "platform/process.hpp"

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sixteen passes may reach the replacement step; the seventeenth throws, so the loop can't spin on
// a file that keeps returning.
constexpr int kMaxStaleReplacements = 16;
constexpr std::chrono::milliseconds kRecheckInterval{50};

// Reads errno, so it has to be called before another system call can change it; the failed write
// below builds its error before closing for this reason.
std::system_error last_system_error() { return std::system_error(errno, std::generic_category()); }

// What a lock file found in place says.
enum class Verdict { Vanished, Live, Dead, Unreadable };

struct Inspection {
  Verdict verdict;
  // Set only for Unreadable, and empty even then if the time could not be read; the other verdicts
  // don't depend on age.
  std::optional<fs::file_time_type> modified;
};

// A process id as the lock holds it: trimmed, an optional "+", digits, u32.
std::optional<std::uint32_t> parse_pid(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value can't overflow however long the text is.
    // 4294967295 passes and 4294967296 is refused; " +12\n" gives 12, while "12 3" fails at the
    // inner space.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

Inspection inspect(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return {Verdict::Vanished, std::nullopt};
    throw DaemonError::wrap("failed to read runtime lock", last_system_error());
  }
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file isn't a read error: it leaves an empty text, which has no process id and so ends
  // as Unreadable.
  if (in.bad()) throw DaemonError::wrap("failed to read runtime lock", last_system_error());
  std::error_code ec;
  const auto modified = fs::last_write_time(path, ec);
  // The owner may delete the file between the read and this query; the text just read then no
  // longer counts.
  if (ec == std::errc::no_such_file_or_directory) return {Verdict::Vanished, std::nullopt};
  const auto pid = parse_pid(text.str());
  if (!pid) return {Verdict::Unreadable, ec ? std::nullopt : std::optional(modified)};
  // Our own id can only be left from an earlier process that had it.
  const bool live = static_cast<pid_t>(*pid) != ::getpid() && platform::process_alive(static_cast<pid_t>(*pid));
  return {live ? Verdict::Live : Verdict::Dead, std::nullopt};
}

// Either age is enough: how long this starter has been watching, or how long ago the file was
// written. A file written 10 s ago is old at the first look, while one dated in the future has a
// negative age and has to be waited out.
bool old_enough(const Inspection& found, Clock::time_point first_seen) {
  if (Clock::now() - first_seen >= kUnreadableLockStaleAfter) return true;
  if (!found.modified) return false;
  return fs::file_time_type::clock::now() - *found.modified >= kUnreadableLockStaleAfter;
}

// An exclusive advisory lock of the folder while a stale file is replaced.
class FolderLock {
 public:
  // The parent of a bare file name is empty and stands for the working directory.
  explicit FolderLock(const fs::path& dir)
      : fd_(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      // A signal can interrupt the wait for another holder, so the call is repeated.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

}  // namespace

fs::path runtime_lock_path(const fs::path& data_dir) { return data_dir / kRuntimeLockFileName; }

void ensure_app_data_dir(const fs::path& data_dir) {
  // An empty data folder is the working directory: it exists, and it is not
  // ours to make owner-only.
  if (data_dir.empty()) return;
  try {
    platform::ensure_private_dir(data_dir);
  } catch (const std::exception& e) {
    throw DaemonError::wrap("failed to create app data dir " + data_dir.string(), e);
  }
}

RuntimeLock::~RuntimeLock() {
  // A moved-from lock holds -1 and must not delete the file that now belongs to its successor.
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

RuntimeLock acquire_runtime_lock(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw DaemonError::wrap("failed to create runtime lock parent " + parent.string(), std::system_error(ec));
  }
  std::optional<Clock::time_point> unreadable_since;
  int replacements = 0;
  for (;;) {
    // O_EXCL makes the check and the creation one step: of several starters exactly one gets the
    // descriptor, and the others see EEXIST.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string content = std::to_string(::getpid()) + "\n";
      if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        const auto error = last_system_error();
        ::close(fd);
        throw DaemonError::wrap("failed to acquire runtime lock " + path.string(), error);
      }
      return RuntimeLock(path, fd);
    }
    if (errno != EEXIST) throw DaemonError::wrap("failed to acquire runtime lock " + path.string(), last_system_error());

    auto found = inspect(path);
    if (found.verdict == Verdict::Live) throw DaemonError(kAlreadyRunning);
    // The owner left in between; creating again at once is right and doesn't count as a
    // replacement.
    if (found.verdict == Verdict::Vanished) continue;
    if (found.verdict == Verdict::Unreadable) {
      // Set once and kept over the passes, so the 50 ms waits add up to the 3 s limit.
      if (!unreadable_since) unreadable_since = Clock::now();
      if (!old_enough(found, *unreadable_since)) {
        std::this_thread::sleep_for(kRecheckInterval);
        continue;
      }
    }
    if (++replacements > kMaxStaleReplacements) {
      throw DaemonError("failed to acquire runtime lock " + path.string(), {"the stale lock file keeps coming back"});
    }
    // Look again under the folder lock: another starter may have replaced
    // the stale file with its own fresh one meanwhile.
    FolderLock guard(parent);
    found = inspect(path);
    if (found.verdict == Verdict::Live) throw DaemonError(kAlreadyRunning);
    // A file that has vanished deletes nothing here, nor does an unreadable one if no earlier look
    // found it so; the loop simply tries to create again.
    const bool stale = found.verdict == Verdict::Dead ||
                       (found.verdict == Verdict::Unreadable && unreadable_since && old_enough(found, *unreadable_since));
    if (stale) {
      ::unlink(path.c_str());
      ::unlink(discovery_file_path(parent).c_str());
    }
  }
}

}  // namespace tidewharf::daemon
