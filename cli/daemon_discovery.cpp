#include "cli/daemon_discovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "cli/client.hpp"
#include "cli/file_bytes.hpp"
#include "cli/http_client.hpp"
#include "cli/settings_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/process.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::cli {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kPingLimit = 30s;
constexpr auto kPollPause = 100ms;
constexpr auto kStaleLockAge = 5s;
// A stale lock that keeps coming back (or cannot be removed) ends the start
// after this many removals.
constexpr int kStaleLockRemovals = 5;

std::string errno_text(int err) { return std::generic_category().message(err); }

std::chrono::milliseconds start_wait = kDaemonStartWait;

std::optional<IpcDiscovery> answering_daemon() {
  try {
    auto discovery = read_daemon_discovery();
    ping_daemon(discovery);
    return discovery;
  } catch (const CliError&) {
    return std::nullopt;
  }
}

fs::path own_executable() {
  auto path = platform::own_executable_path();
  if (!path) throw CliError::io("cannot determine the program's own path");
  return *path;
}

// Removes the lock it created when the start attempt ends, however it ends.
class StartLock {
 public:
  enum class Outcome { Owned, HeldElsewhere };

  explicit StartLock(fs::path path) : path_(std::move(path)) {}
  ~StartLock() {
    if (owned_) ::unlink(path_.c_str());
  }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;

  Outcome take() {
    for (int removals = 0;;) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        owned_ = true;
        const std::string content = "pid=" + std::to_string(::getpid()) + "\n";
        const ssize_t n = ::write(fd, content.data(), content.size());
        const int err = errno;
        ::close(fd);
        if (n != static_cast<ssize_t>(content.size())) {
          // Left in place: it turns stale and the next starter removes it.
          owned_ = false;
          throw CliError::io("cannot write " + path_.string() + ": " + errno_text(n < 0 ? err : EIO));
        }
        return Outcome::Owned;
      }
      if (errno != EEXIST) throw CliError::io("cannot create " + path_.string() + ": " + errno_text(errno));
      struct stat st {};
      if (::stat(path_.c_str(), &st) != 0) {
        if (errno == ENOENT) continue;  // its owner just removed it
        throw CliError::io("cannot read the age of " + path_.string() + ": " + errno_text(errno));
      }
      const auto modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<
          std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                               std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      if (start_lock_fresh(modified, std::chrono::system_clock::now())) return Outcome::HeldElsewhere;
      if (++removals > kStaleLockRemovals) {
        throw CliError::io("the stale start lock " + path_.string() + " cannot be removed");
      }
      ::unlink(path_.c_str());
    }
  }

 private:
  fs::path path_;
  bool owned_ = false;
};

void start_daemon(const fs::path& data_dir) {
  const auto own = own_executable();
  std::optional<std::string> override_path;
  if (const char* value = std::getenv(kDaemonBinEnv); value != nullptr && *value != '\0') override_path = value;
  const auto executable = choose_daemon_executable(own, override_path);
  try {
    (void)platform::spawn_daemon_detached(executable, data_dir);
  } catch (const std::system_error& e) {
    throw CliError::daemon_start_failed(e.code().message());
  }
}

}  // namespace

IpcDiscovery parse_ipc_discovery(std::string_view bytes) {
  try {
    return json::read_text<IpcDiscovery>(bytes);
  } catch (const json::Error& e) {
    throw CliError::json(e.what());
  }
}

IpcDiscovery read_discovery_file(const fs::path& path, const CliError& missing) {
  std::string bytes;
  try {
    bytes = read_file_bytes(path);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::no_such_file_or_directory) throw missing;
    throw CliError::io(e.what());
  }
  return parse_ipc_discovery(bytes);
}

IpcDiscovery read_daemon_discovery() {
  return read_discovery_file(cli_data_dir() / kDiscoveryFileName, CliError::daemon_not_running());
}

ipc::PingResponse ping_daemon(const IpcDiscovery& discovery) {
  const auto request = daemon_request(discovery, "GET", "/_ipc/ping", std::nullopt);
  const auto response = http_exchange_blocking(request, kPingLimit);
  if (response.status >= 400 && response.status <= 599) {
    throw CliError::http("HTTP status " + std::to_string(response.status) + " for " + request_url(request));
  }
  try {
    return json::read_text<ipc::PingResponse>(response.body);
  } catch (const json::Error& e) {
    throw CliError::http("unexpected ping answer from " + request_url(request) + ": " + e.what());
  }
}

bool start_lock_fresh(std::chrono::system_clock::time_point modified, std::chrono::system_clock::time_point now) {
  if (modified > now) return true;
  return std::chrono::duration_cast<std::chrono::seconds>(now - modified) < kStaleLockAge;
}

fs::path choose_daemon_executable(const fs::path& own_executable, const std::optional<std::string>& override_path) {
  if (override_path) return fs::path(*override_path);
  const auto folder = own_executable.parent_path();
  const auto name = own_executable.filename().string();
  if (platform::valid_utf8(name)) {
    std::string stem = name;
    std::string extension;
    if (name.size() >= 4) {
      std::string tail = name.substr(name.size() - 4);
      for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (tail == ".exe") {
        stem = name.substr(0, name.size() - 4);
        extension = name.substr(name.size() - 4);
      }
    }
    constexpr std::string_view prefix = "tidewharf-cli-";
    if (stem.size() > prefix.size() && stem.starts_with(prefix)) {
      return folder / ("tidewharf-daemon-" + stem.substr(prefix.size()) + extension);
    }
  }
  std::error_code ec;
  const auto beside = folder / "tidewharf-daemon";
  (void)fs::symlink_status(beside, ec);
  if (!ec && fs::exists(fs::symlink_status(beside, ec))) return beside;
  return fs::path("tidewharf-daemon");
}

void set_daemon_start_wait(std::chrono::milliseconds wait) { start_wait = wait; }

IpcDiscovery ensure_daemon_running() {
  if (auto discovery = answering_daemon()) return *discovery;

  const auto data_dir = cli_data_dir();
  try {
    platform::ensure_private_dir(data_dir);
  } catch (const fs::filesystem_error& e) {
    throw CliError::io(e.what());
  }

  StartLock lock(data_dir / kStartLockFileName);
  if (lock.take() == StartLock::Outcome::Owned) {
    // Another starter may have finished between our first look and taking
    // the lock: look again before starting, so we never start a second one.
    if (auto discovery = answering_daemon()) return *discovery;
    start_daemon(cli_data_dir());
  }

  const auto deadline = std::chrono::steady_clock::now() + start_wait;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) throw CliError::daemon_not_running();
    if (auto discovery = answering_daemon()) return *discovery;
    std::this_thread::sleep_for(kPollPause);
  }
}

}  // namespace tidewharf::cli
