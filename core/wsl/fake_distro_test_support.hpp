/*
 * Both entry points join program and arguments into one line and record it. run_command then picks
 * a reply by matching that text, while spawn_detached changes the modelled state. Probe replies
 * are computed from the flags at the time of the call, so a test can flip a flag between two calls
 * and the next probe sees it.
 */
#pragma once

// A runner for the engine code's tests that answers like a distro holding
// the engine, without running anything: the listings, the in-distro probes,
// the kills and the launch. A launch opens a real loopback listener on the
// relay port, so the reachability checks and the ping see a real socket.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/wsl/commands.hpp"
#include "core/wsl/runtime.hpp"
#include "testing/loopback_relay.hpp"

namespace tidewharf::core::wsl::test {

// The trailing space is part of the prefix: answer() cuts off exactly this length and compares the
// rest as whole commands.
inline const std::string kDistroPrefix = "wsl -d tidewharf-backend -- ";

// Success is the default, so FakeReply{"42"} is a command that worked and printed 42. With timeout
// or io_error set, run_command throws and the other output is not delivered.
struct FakeReply {
  std::string out;
  std::string err;
  bool success = true;
  bool timeout = false;   // the runner's time-out failure
  bool io_error = false;  // the tool cannot be started
  std::chrono::milliseconds delay{0};
};

class FakeDistro : public WslCommandRunner {
 public:
  ~FakeDistro() override { close_relay(); }

  // Whole lines answered as given, before the distro model.
  std::map<std::string, FakeReply> replies;
  bool wsl_installed = true;
  bool distro_listed = true;
  // Changes only the "wsl -l -v" text; commands inside the distro go on answering from the engine
  // flags.
  bool distro_running = true;
  // When false, a launch is still recorded and counted, but engine_up does not change and no
  // listener opens.
  bool launch_brings_socket = true;  // false: the engine socket never appears
  // Read at launch and by the socat and listening probes. Setting it later does not close a
  // listener that is already open.
  bool relay_refuses = false;        // socat down
  bool engine_answers = true;        // docker info / pgrep dockerd
  std::chrono::milliseconds launch_delay{0};
  // Where the relay's connections go: the test engine's socket makes the
  // relay port a working engine.
  std::string engine_socket = "/nonexistent/engine.sock";

  int launches = 0;
  bool engine_up = false;
  // Commands in call order. Detached launches carry "spawn " in front, so count(kDistroPrefix)
  // leaves them out.
  std::vector<std::string> lines;

  boost::asio::awaitable<WslCommandOutput> run_command(std::string program, std::vector<std::string> args,
                                                       std::chrono::milliseconds timeout) override {
    std::string line = program;
    for (const auto& a : args) line += " " + a;
    lines.push_back(line);
    // The reply is fixed before the delay, so a flag changed during the wait does not alter it.
    FakeReply reply = answer(line);
    if (reply.delay.count() > 0) {
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, reply.delay);
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    if (reply.io_error) {
      throw error::CoreApiError(
          error::IoError{std::make_error_code(std::errc::no_such_file_or_directory), "cannot run " + program});
    }
    // The timeout argument only supplies the text here. A delayed reply is not cut short by it, so
    // a caller with a deadline has to cancel the wait itself.
    if (reply.timeout) throw error::CoreApiError::other(wsl_timeout_text(timeout, program, args));
    co_return WslCommandOutput{reply.out, reply.err, reply.success};
  }

  boost::asio::awaitable<void> spawn_detached(std::string program, std::vector<std::string> args) override {
    std::string line = program;
    for (const auto& a : args) line += " " + a;
    lines.push_back("spawn " + line);
    ++launches;
    if (launch_delay.count() > 0) {
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, launch_delay);
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    std::smatch port;
    // The relay port is taken from the command text: "TCP-LISTEN:40001" opens a listener on 40001.
    // A launch without that part brings nothing up.
    if (std::regex_search(line, port, std::regex("TCP-LISTEN:([0-9]+)")) && launch_brings_socket) {
      engine_up = true;
      if (!relay_refuses) open_relay(static_cast<std::uint16_t>(std::stoi(port[1])));
    }
  }

  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : lines) n += l.starts_with(prefix);
    return n;
  }
  std::string last_spawn() const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      if (it->starts_with("spawn ")) return *it;
    }
    return {};
  }
  void stop_engine() {
    engine_up = false;
    close_relay();
  }

 private:
  FakeReply answer(const std::string& line) {
    // A scripted reply needs the exact whole line and replaces the model's side effects too: a
    // scripted pkill would leave the engine up.
    if (auto it = replies.find(line); it != replies.end()) return it->second;
    const auto no = FakeReply{"", "", false};
    if (line == "wsl --status") return wsl_installed ? FakeReply{} : no;
    if (line == "sc query vmcompute") return FakeReply{};
    if (line == "wsl -l -q") return FakeReply{distro_listed ? "Ubuntu\ntidewharf-backend" : "Ubuntu"};
    if (line == "wsl -l -v") {
      std::string listing = "  NAME                 STATE           VERSION\n* Ubuntu               Running         2\n";
      if (distro_listed) listing += std::string("  tidewharf-backend    ") + (distro_running ? "Running" : "Stopped") + "         2";
      return FakeReply{listing};
    }
    // An unknown command outside the distro fails, so a test that needs one to succeed has to
    // script it.
    if (!line.starts_with(kDistroPrefix)) return no;
    const std::string words = line.substr(kDistroPrefix.size());
    // A kill takes the engine and the relay down together, whichever process it names.
    if (words.starts_with("pkill") || words.starts_with("sh -c pkill")) {
      stop_engine();
      return words.starts_with("sh") ? FakeReply{} : no;
    }
    // The socket probe below needs only engine_up, so engine_answers = false models an engine
    // whose socket exists but which does not reply.
    const bool answering = engine_up && engine_answers;
    if (words == "pgrep -x dockerd") return answering ? FakeReply{"42"} : no;
    if (words == "pgrep -x socat") return engine_up && !relay_refuses ? FakeReply{"43"} : no;
    if (words == "docker info --format {{.ServerVersion}}") return answering ? FakeReply{"27.1.0"} : no;
    if (words == "docker version --format {{.Server.Version}}") return answering ? FakeReply{"27.1.0"} : no;
    if (words.find("docker.sock ] && echo ready") != std::string::npos) return engine_up ? FakeReply{"ready"} : no;
    if (words.find("&& echo listening") != std::string::npos) {
      return engine_up && !relay_refuses ? FakeReply{"listening"} : no;
    }
    return FakeReply{};  // mkdir, the cgroup mount, rm
  }

  void open_relay(std::uint16_t port) {
    // The old listener goes first: the new one is built before the assignment releases the old, so
    // a relaunch on the same port would otherwise find it taken.
    close_relay();
    relay_ = std::make_unique<testing::LoopbackRelay>(engine_socket, port);
  }
  void close_relay() { relay_.reset(); }

  std::unique_ptr<testing::LoopbackRelay> relay_;
};

// Timings short enough for tests.
inline WslTimings quick_wsl_timings() {
  using std::chrono::milliseconds;
  // The values are positional and must follow the order in which WslTimings declares its fields.
  return WslTimings{milliseconds(5), milliseconds(5), milliseconds(200), milliseconds(5), milliseconds(50),
                    milliseconds(300), milliseconds(300)};
}

}  // namespace tidewharf::core::wsl::test
