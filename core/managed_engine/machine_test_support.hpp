#pragma once

// What the machine-engine tests share: a manager over the scripted colima
// and podman stand-ins with a home folder of its own, a socket probe with a
// fixed answer, and short-hands for scripting the tool lines.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/managed_engine/manager.hpp"
#include "json/record.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_machine_tools.hpp"
#include "testing/sized_path.hpp"

namespace tidewharf::core::managed_engine {

// Answers every socket with `live` and remembers the paths asked.
class FixedSocketProbe final : public SocketProbe {
 public:
  explicit FixedSocketProbe(bool live) : live_(live) {}
  boost::asio::awaitable<bool> is_live(std::string path) const override {
    std::lock_guard lock(mutex_);
    asked_.push_back(std::move(path));
    co_return live_;
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  bool live_;
  mutable std::mutex mutex_;
  mutable std::vector<std::string> asked_;
};

// The system runner over the given tools folder, except that the run of
// one line throws what `fail` throws instead of running.
class FailingLineRunner final : public CliRunner {
 public:
  explicit FailingLineRunner(std::filesystem::path tools) : inner_(fixed_tool_folders({std::move(tools)}, {})) {}
  // An empty line throws nowhere.
  void fail_at(std::string line, std::function<void()> fail) {
    std::lock_guard lock(mutex_);
    line_ = std::move(line);
    fail_ = std::move(fail);
  }
  boost::asio::awaitable<CliOutcome> run(std::string program, std::vector<std::string> args,
                                         std::chrono::milliseconds limit) const override {
    std::string line = program;
    for (const auto& arg : args) line += " " + arg;
    std::function<void()> fail;
    {
      std::lock_guard lock(mutex_);
      if (line == line_) fail = fail_;
    }
    if (fail) fail();
    CliOutcome outcome = co_await inner_.run(std::move(program), std::move(args), limit);
    co_return outcome;
  }

 private:
  SystemCliRunner inner_;
  mutable std::mutex mutex_;
  std::string line_;
  std::function<void()> fail_;
};

struct MachineFixture {
  testing::ScriptedMachineTools tools;
  testing::TempDir home{"tw-machine-home"};
  // The home folder the managers get: `home`, unless moved below it.
  std::filesystem::path home_dir = home.path();
  std::shared_ptr<FixedSocketProbe> socket = std::make_shared<FixedSocketProbe>(true);

  // Moves the managers' home folder below `home` so that the engine's
  // default socket path is exactly `length` bytes; its folder is made.
  std::string home_with_socket_length(ManagedEngine engine, std::size_t length) {
    const std::filesystem::path tail(engine_socket_relative_path(engine));
    home_dir = testing::folder_for_path_length(home.path(), tail, length);
    std::filesystem::create_directories((home_dir / tail).parent_path());
    return default_socket(engine);
  }

  // A manager whose runner finds only the stand-ins (none with `no_tools`).
  std::shared_ptr<ManagedEngineManager> manager(ManagedEngine engine, bool no_tools = false,
                                                std::shared_ptr<const SocketProbe> prober = nullptr) const {
    std::vector<std::filesystem::path> folders;
    if (!no_tools) folders.push_back(tools.dir());
    auto runner = std::make_shared<SystemCliRunner>(fixed_tool_folders(std::move(folders), {}));
    return std::make_shared<ManagedEngineManager>(engine, home_dir, std::move(runner),
                                                  prober ? std::move(prober) : socket);
  }

  void say(const std::string& line, std::string out, int exit = 0, std::string err = {},
           double delay_seconds = 0) const {
    tools.answer(line, {.out = std::move(out), .err = std::move(err), .exit = exit, .delay_seconds = delay_seconds});
  }

  // The lines every probe of a healthy tool begins with.
  void colima_version(const std::string& version = "0.8.1") const {
    say("colima version", "colima version v" + version + "\ngit commit: 2f4f2c1\n");
  }
  void podman_version(const std::string& version = "5.2.1") const {
    say("podman --version", "podman version " + version + "\n");
  }
  // A Podman machine of that state as inspect prints it.
  void podman_machine(const std::string& state) const {
    say("podman machine inspect podman-machine-default",
        R"([{"Name":"podman-machine-default","State":")" + state +
            R"(","Resources":{"CPUs":2,"Memory":2048,"DiskSize":100}}])");
  }
  void colima_running() const {
    say("colima status --json default", R"({"cpu":2,"memory":2147483648,"disk":64424509440})");
  }
  void colima_listed(const std::string& status) const {
    say("colima status --json default", "", 1, "FATA[0000] colima is not running\n");
    say("colima list --json", R"({"name":"default","status":")" + status + R"(","cpus":2})" "\n");
  }

  std::string default_socket(ManagedEngine engine) const { return managed_engine_socket_path(engine, home_dir); }
};

inline std::string status_text(const ManagedEngineStatus& status) { return json::to_text(status); }

}  // namespace tidewharf::core::managed_engine
