#pragma once

// The daemon as a child process of a test: started on a data folder with
// extra environment, waited for, signalled and stopped by its pid.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/rpc/daemon_client.hpp"
#include "testing/async.hpp"
#include "testing/curl.hpp"
#include "testing/paths.hpp"

extern char** environ;

namespace tidewharf::daemon::test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the tests run in parallel under sanitizers on a loaded machine.
inline constexpr auto kPatience = 120s;

template <class F>
inline bool eventually(F condition) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < give_up) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

class Daemon {
 public:
  // `env` adds to the test's environment; a variable given as none is
  // removed (TIDEWHARF_APP_DATA_DIR included, which is otherwise the folder).
  // `launcher`, when given, is a program (its path first) that sets
  // something up and then becomes the daemon in its own process, e.g.
  // prlimit with its arguments.
  Daemon(const fs::path& data_dir, std::map<std::string, std::optional<std::string>> env,
         const fs::path& stderr_file, std::vector<std::string> launcher = {})
      : stderr_file_(stderr_file) {
    env.try_emplace("TIDEWHARF_APP_DATA_DIR", data_dir.string());
    std::vector<std::string> storage;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (!env.contains(entry.substr(0, entry.find('=')))) storage.push_back(entry);
    }
    for (const auto& [k, v] : env) {
      if (v) storage.push_back(k + "=" + *v);
    }
    std::vector<char*> envp;
    for (auto& s : storage) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = std::move(launcher);
    args.push_back(testing::program_path("tidewharf-daemon").string());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) ADD_FAILURE() << "cannot start the daemon";
  }
  ~Daemon() {
    if (!status_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait_exit();
    }
  }
  pid_t pid() const { return pid_; }
  // Sends the signal once the daemon listens for it (it does only during its
  // main wait; before that the signal would simply end the process).
  void signal(int sig) {
    EXPECT_TRUE(eventually([&] { return catches(sig); })) << "never listened for signal " << sig;
    ::kill(pid_, sig);
  }

  // The exit status, or none when it is still running after kPatience.
  std::optional<int> wait_exit() {
    eventually([&] {
      if (status_) return true;
      int ws = 0;
      if (::waitpid(pid_, &ws, WNOHANG) == pid_) status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
      return status_.has_value();
    });
    return status_;
  }
  bool running() {
    int ws = 0;
    if (!status_ && ::waitpid(pid_, &ws, WNOHANG) == pid_) status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return !status_;
  }
  bool catches(int sig) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    }
    return false;
  }
  std::string stderr_text() const { return testing::read_file(stderr_file_); }
  // The same without the alert watcher's and the sampler's lines: a daemon
  // whose data folder names no reachable engine warns that it can neither
  // watch nor sample one.
  std::string stderr_besides_alert_watch() const {
    std::istringstream in(stderr_text());
    std::string kept;
    for (std::string line; std::getline(in, line);) {
      if (line.find("[tidewharf_core::alerts::events_worker]") == std::string::npos &&
          line.find("[tidewharf_core::time_series::sampler]") == std::string::npos) {
        kept += line + "\n";
      }
    }
    return kept;
  }

 private:
  fs::path stderr_file_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The discovery file's content once the daemon has written it.
inline std::optional<nlohmann::json> read_discovery(const fs::path& data_dir) {
  try {
    return nlohmann::json::parse(testing::read_file(data_dir / "daemon-ipc.json"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The client of the daemon `pid` once its discovery file is written.
inline core::rpc::DaemonClient served_client(const fs::path& dir, Daemon& daemon) {
  std::optional<nlohmann::json> discovery;
  EXPECT_TRUE(eventually([&] {
    discovery = read_discovery(dir);
    return (discovery && (*discovery)["pid"] == daemon.pid()) || !daemon.running();
  })) << daemon.stderr_text();
  if (!discovery || (*discovery)["pid"] != daemon.pid()) {
    ADD_FAILURE() << "the daemon never served: " << daemon.stderr_text();
    return core::rpc::DaemonClient({});
  }
  return core::rpc::DaemonClient({.port = (*discovery)["port"].get<std::uint16_t>(),
                                  .token = (*discovery)["token"].get<std::string>(),
                                  .pid = (*discovery)["pid"].get<std::uint32_t>()});
}

using testing::CurlAnswer;

// POSTs the JSON body to the daemon's path with curl, with the host header
// when one is given; the status and the body.
inline CurlAnswer curl_post(const core::rpc::DaemonClient& daemon, const std::string& path, const nlohmann::json& body,
                            const std::optional<std::string>& host = std::nullopt) {
  std::vector<std::string> headers;
  if (host) headers.push_back("X-Tidewharf-Host: " + *host);
  return testing::curl_post(daemon.endpoint().port, daemon.endpoint().token, path, body.dump(), headers);
}

// Saves a host from the parameters of host_create through the daemon's
// route; its id (empty, the test failed, when the daemon refuses it).
inline std::string create_host(const core::rpc::DaemonClient& daemon, const nlohmann::json& params) {
  const CurlAnswer created = curl_post(daemon, "/v1/call/host_create", {{"params", params}, {"confirm", false}});
  EXPECT_EQ(created.status, 200) << created.body;
  return nlohmann::json::parse(created.body).value("id", "");
}

}  // namespace tidewharf::daemon::test_support
