#pragma once

// Runs the built `tidewharf` as a process on a home folder of its own, so
// that its data folder, settings file and any daemon it starts belong to the
// test alone. Daemons it started are stopped when the home goes away.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "testing/paths.hpp"

extern char** environ;

namespace tidewharf::cli::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the tests run in parallel under sanitizers on a loaded machine.
constexpr auto kPatience = 120s;

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = kPatience) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < give_up) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

struct Run {
  int status = -1;
  std::string out;
  std::string err;
};

class CliHome {
 public:
  CliHome() : dir_("tw-cli-home") {
    env_["HOME"] = dir_.path().string();
    unset_ = {"XDG_DATA_HOME", "TIDEWHARF_HOST", "TIDEWHARF_APP_DATA_DIR", "TIDEWHARF_DAEMON_BIN",
              "TIDEWHARF_FORCE_TTY_TEST", "TIDEWHARF_FORCE_NON_TTY_TEST"};
    env_["TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS"] = "300000";
  }
  ~CliHome() { stop_daemons(); }
  CliHome(const CliHome&) = delete;
  CliHome& operator=(const CliHome&) = delete;

  fs::path data_dir() const { return dir_.path() / ".local" / "share" / "app.tidewharf"; }
  fs::path path() const { return dir_.path(); }
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }

  // Runs the program as users get it, with its fixed daemon start wait,
  // instead of the test build that waits longer (cli/patient/main.cpp).
  void use_shipped_program() { program_ = "tidewharf"; }

  // Where standard output goes: the run's own file (an empty path, the
  // default), another file such as /dev/full, or nowhere (none: closed).
  void send_stdout_to(std::optional<fs::path> target) { stdout_target_ = std::move(target); }
  // Where standard input comes from when not on a terminal: the null device
  // (none, the default) or this file.
  void take_stdin_from(std::optional<fs::path> source) { stdin_source_ = std::move(source); }

  // Runs the program in a session of its own on the terminal (a pty's
  // device): standard input and output there, and standard error too when
  // asked (else the run's own file).
  void use_terminal(const fs::path& device, bool with_stderr = false) {
    terminal_ = device;
    terminal_stderr_ = with_stderr;
  }

  // The environment changes of a run as shell commands, for a program that
  // a shell starts (a terminal multiplexer's window).
  std::string shell_exports() const {
    std::string out;
    for (const auto& name : unset_) out += "unset " + name + "; ";
    for (const auto& [k, v] : env_) out += "export " + k + "='" + v + "'; ";
    return out;
  }

  // The folder later runs start in; none (the default) keeps ours.
  void run_in(std::optional<fs::path> folder) { working_dir_ = std::move(folder); }

  // A command line that later runs start through, the program and its
  // arguments appended (`unshare ...` for a namespace of its own, which the
  // daemon a run starts then shares); empty (the default) starts it alone.
  void launch_through(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }

  // Starts the program; `wait` collects it.
  pid_t start(const std::vector<std::string>& args, const std::string& tag = "run") {
    const auto out = dir_ / (tag + ".out");
    const auto err = dir_ / (tag + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (terminal_) {
      // The first terminal a session leader opens becomes its own.
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
      posix_spawn_file_actions_addopen(&actions, 0, terminal_->c_str(), O_RDWR, 0);
      posix_spawn_file_actions_adddup2(&actions, 0, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, stdin_source_ ? stdin_source_->c_str() : "/dev/null", O_RDONLY, 0);
    }
    if (terminal_) {
      // Standard output is the terminal.
    } else if (!stdout_target_) {
      posix_spawn_file_actions_addclose(&actions, 1);
    } else {
      const auto& target = stdout_target_->empty() ? out : *stdout_target_;
      posix_spawn_file_actions_addopen(&actions, 1, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (terminal_ && terminal_stderr_) {
      posix_spawn_file_actions_adddup2(&actions, 0, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    if (working_dir_) posix_spawn_file_actions_addchdir_np(&actions, working_dir_->c_str());
    const std::string program = testing::program_path(program_).string();
    std::vector<std::string> argv_storage = launcher_;
    argv_storage.push_back(program);
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    const std::string exe = argv_storage.front();
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const auto name = entry.substr(0, entry.find('='));
      if (env_.contains(name) || std::find(unset_.begin(), unset_.end(), name) != unset_.end()) continue;
      env_storage.push_back(entry);
    }
    for (const auto& [k, v] : env_) env_storage.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, exe.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) ADD_FAILURE() << "cannot start the program";
    return pid;
  }

  Run wait(pid_t pid, const std::string& tag = "run") {
    Run run;
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    if (fs::exists(dir_ / (tag + ".out"))) run.out = testing::read_file(dir_ / (tag + ".out"));
    if (fs::exists(dir_ / (tag + ".err"))) run.err = testing::read_file(dir_ / (tag + ".err"));
    remember_daemon();
    return run;
  }

  Run run(const std::vector<std::string>& args) { return wait(start(args)); }

  // The pid in the discovery file, or 0.
  pid_t discovered_pid() const {
    try {
      const auto text = testing::read_file(data_dir() / "daemon-ipc.json");
      if (text.empty()) return 0;
      return nlohmann::json::parse(text).at("pid").get<pid_t>();
    } catch (const std::exception&) {
      return 0;
    }
  }

  // Live daemons whose data folder is this home's.
  std::vector<pid_t> live_daemons() const {
    std::vector<pid_t> out;
    const std::string wanted = "TIDEWHARF_APP_DATA_DIR=" + data_dir().string();
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const auto name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string environ_text;
      try {
        environ_text = testing::read_file(entry.path() / "environ");
      } catch (const std::exception&) {
        continue;
      }
      bool ours = false;
      std::size_t start = 0;
      while (start < environ_text.size()) {
        const auto end = environ_text.find('\0', start);
        if (environ_text.compare(start, (end == std::string::npos ? environ_text.size() : end) - start, wanted) == 0) {
          ours = true;
        }
        if (end == std::string::npos) break;
        start = end + 1;
      }
      const pid_t pid = std::stoi(name);
      if (ours && platform::process_alive(pid)) out.push_back(pid);
    }
    return out;
  }

  void stop_daemons() {
    remember_daemon();
    for (const pid_t pid : live_daemons()) daemons_.push_back(pid);
    for (const pid_t pid : daemons_) {
      if (pid > 0 && platform::process_alive(pid)) ::kill(pid, SIGTERM);
    }
    for (const pid_t pid : daemons_) {
      if (pid > 0 && !eventually([&] { return !platform::process_alive(pid); })) ::kill(pid, SIGKILL);
    }
    daemons_.clear();
  }

 private:
  // A stand-in daemon inside the test process publishes the test's own
  // pid: that one is never stopped.
  void remember_daemon() {
    if (const pid_t pid = discovered_pid(); pid > 0 && pid != ::getpid()) daemons_.push_back(pid);
  }

  testing::TempDir dir_;
  std::map<std::string, std::string> env_;
  std::vector<std::string> unset_;
  std::optional<fs::path> stdout_target_ = fs::path();
  std::optional<fs::path> stdin_source_;
  std::optional<fs::path> terminal_;
  bool terminal_stderr_ = false;
  std::optional<fs::path> working_dir_;
  std::vector<std::string> launcher_;
  std::string program_ = "tidewharf-patient";
  std::vector<pid_t> daemons_;
};

// The one JSON line of an error report.
inline nlohmann::json error_line(const Run& run) {
  EXPECT_FALSE(run.err.empty());
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  try {
    return nlohmann::json::parse(run.err);
  } catch (const std::exception&) {
    ADD_FAILURE() << "not a JSON line: " << run.err;
    return {};
  }
}

}  // namespace tidewharf::cli::test
