#pragma once

#include <chrono>
#include <filesystem>
#include <utility>

namespace tidewharf::daemon {

inline constexpr const char* kRuntimeLockFileName = "daemon.lock";
inline constexpr const char* kAlreadyRunning = "tidewharf daemon already running";

// A lock file whose content is not a process id may belong to a daemon that
// has just created it and not yet written its id; it counts as stale only
// once it (or our wait for it) is this old.
inline constexpr std::chrono::milliseconds kUnreadableLockStaleAfter{3000};

std::filesystem::path runtime_lock_path(const std::filesystem::path& data_dir);

// Creates the data folder (owner-only) with all missing parents. Throws
// DaemonError "failed to create app data dir <path>".
void ensure_app_data_dir(const std::filesystem::path& data_dir);

// The held lock: the file with our process id, kept open for the daemon's
// life. Destroying it deletes the file (ignoring a failure) and closes it.
class RuntimeLock {
 public:
  RuntimeLock(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~RuntimeLock();
  RuntimeLock(RuntimeLock&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}
  RuntimeLock(const RuntimeLock&) = delete;
  RuntimeLock& operator=(const RuntimeLock&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_;
};

// Takes the lock: creates the file exclusively and writes "<pid>\n". A file
// naming a live process (other than ours) is "tidewharf daemon already
// running"; one naming a dead process, or holding no process id for longer
// than kUnreadableLockStaleAfter, is stale: it is deleted together with the
// "daemon-ipc.json" beside it and the creation retried. Stale files are only
// deleted under an exclusive lock of the folder after a second look, so two
// starters never delete each other's fresh lock. Throws DaemonError.
RuntimeLock acquire_runtime_lock(const std::filesystem::path& path);

}  // namespace tidewharf::daemon
