// The desktop program's engine commands through the command handler, each
// beside a shell doing the same work:
//  - detect_engines over the scripted colima and podman stand-ins (both
//    engines' status probes, the four tool lookups and the socket tests of
//    the local candidates, one of them the private engine) beside sh running
//    the same tool lines, `command -v` of the four tools and curl's ping of
//    each candidate (target: at most 1.3x);
//  - cli_status over an installed copy beside sh running both `--version`
//    probes (target: at most 1.2x).
// Usage: gui_engine_commands_bench ENGINE_SOCKET [ROUNDS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/lib/spawn_collect.hpp"
#include "core/managed_engine/manager.hpp"
#include "testing/command_runtime.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"
#include "testing/scripted_machine_tools.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tidewharf;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Does no escaping, so the text must not hold a single quote itself.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The limit of 3 seconds keeps a socket that accepts but never answers from stalling the shell's
// side.
std::string curl_ping(const std::string& socket) {
  return "curl -s -m 3 --unix-socket " + quoted(socket) + " http://localhost/_ping >/dev/null";
}

void write_script(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, before the script can be run;
  // Linux refuses to execute a file still open for writing.
  std::ofstream(path) << text;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// Sends an empty argument object and drops the answer, so only commands that need no arguments fit
// here. rounds is the divisor and must be at least 1.
double timed_calls(testing::CommandRuntime& rt, const std::string& name, int rounds) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) (void)rt.resolved_text(name, nlohmann::json::object());
  return ms_since(start) / rounds;
}

// Starts a new /bin/sh each round, so the shell's own start counts in its mean.
double timed_shell(const std::string& script, int rounds) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) bench::spawn_and_collect({"/bin/sh", "-c", script});
  return ms_since(start) / rounds;
}

// The ratio is ours over the shell's: 26 ms beside 20 ms prints 1.30x. The target is only printed;
// missing it changes neither the flow nor the exit status.
void report(const char* what, double ours, double shell, double target) {
  std::printf("%s: %.1f ms beside the shell's %.1f ms: %.2fx (target <= %.1fx)\n", what, ours, shell, ours / shell,
              target);
}

// Sets up the scripted tools and a private environment, lets the handler run once to record which
// tool lines it starts, builds a shell script from that record, then times both sides in turn.
void detect_beside_shell(const std::string& engine_socket, int rounds) {
  testing::ScriptedMachineTools tools;
  tools.answer("colima version", {.out = "colima version v0.8.1\ngit commit: 2f4f2c1\n"});
  tools.answer("colima status --json default", {.out = R"({"cpu":2,"memory":2147483648,"disk":1})"});
  tools.answer("podman --version", {.out = "podman version 5.2.1\n"});
  tools.answer("podman machine inspect podman-machine-default",
               {.out = R"([{"Name":"podman-machine-default","State":"stopped","Resources":{"CPUs":2}}])"});
  testing::TempDir home("tw-detect-home");
  testing::TempDir runtime_dir("tw-detect-run");
  fs::create_directories(runtime_dir / "podman");
  const std::string live = (runtime_dir / "podman" / "podman.sock").string();
  // Gives the engine's socket a second name under the private runtime folder, the path expected
  // back in liveSockets.
  fs::create_symlink(engine_socket, live);
  testing::ScopedEnv path("PATH", tools.dir().string() + ":/usr/bin:/bin");
  testing::ScopedEnv home_env("HOME", home.path().string());
  testing::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime_dir.path().string());

  // Made after the environment is set and, being declared later, destroyed before the old values
  // return.
  testing::CommandRuntime rt;
  const auto found = nlohmann::json::parse(rt.resolved_text("detect_engines", nlohmann::json::object()));
  // A mismatch is reported but doesn't stop the run; the timings that follow then cover a
  // different set of live sockets.
  if (found["liveSockets"] != nlohmann::json({live})) {
    std::printf("detect_engines found %s, not the private engine alone\n", found["liveSockets"].dump().c_str());
  }
  // The same tool lines the refreshes ran, the lookups and the pings.
  tools.clear_calls();
  (void)rt.resolved_text("detect_engines", nlohmann::json::object());
  // Built from the calls of the second detect_engines alone, as the record was cleared just before
  // it.
  std::string script;
  for (const std::string& line : tools.calls()) {
    // Splits the tool's name from its arguments: "podman --version" has its blank at 6, giving
    // "podman" and " --version". A recorded line without a blank would make the second substr
    // throw.
    const auto blank = line.find(' ');
    script += (tools.dir() / line.substr(0, blank)).string() + line.substr(blank) + " >/dev/null 2>&1; ";
  }
  script += "command -v docker colima limactl podman >/dev/null; ";
  // The existence test skips curl for an absent socket, so the shell pays for a ping only where
  // there is something to ask.
  for (const std::string& candidate : {std::string("/var/run/docker.sock"), live, std::string("/run/podman/podman.sock")}) {
    script += "[ -e " + quoted(candidate) + " ] && " + curl_ping(candidate) + "; ";
  }
  // Ends the script with status 0 even when the last candidate is absent or its ping fails.
  script += "true";
  // Three reports, each timing the handler and then the shell, so a passing load on the machine
  // shows up as a spread between them.
  for (int round = 0; round < 3; ++round) {
    const double ours = timed_calls(rt, "detect_engines", rounds);
    report("detect_engines", ours, timed_shell(script, rounds), 1.3);
  }
}

// Installs a small printing script as the program through the handler itself, then times
// cli_status against a shell that runs the source and the installed copy once each.
void cli_status_beside_shell(int rounds) {
  testing::TempDir root("tw-cli-bench");
  const std::string printing = "#!/bin/sh\necho 'tidewharf 1.4.2'\n";
  const fs::path source = root / "resources" / "binaries" / "tidewharf-cli-x86_64-unknown-linux-gnu";
  write_script(source, printing);
  // HOME and XDG_DATA_HOME point into the temporary folder, which keeps the caller's own folders
  // out of the install.
  testing::ScopedEnv home_env("HOME", (root / "home").string());
  testing::ScopedEnv xdg("XDG_DATA_HOME", (root / "xdg").string());
  testing::ScopedEnv path("PATH", std::string("/usr/bin:/bin"));
  testing::CommandRuntime rt;
  // Must come before the install call, which needs the resource folder holding the script written
  // above.
  rt.ctx.app = std::make_shared<testing::RecordingAppHandle>(std::nullopt, root / "resources");
  const auto installed = nlohmann::json::parse(rt.resolved_text("install_cli_for_user", nlohmann::json::object()));
  // Taken from the install's answer rather than assumed, so the shell runs the very copy that the
  // handler made.
  const std::string target = installed["userInstall"]["path"].get<std::string>();
  const std::string script = quoted(source.string()) + " --version >/dev/null; " + quoted(target) + " --version >/dev/null";
  // Printed for scale, to show how much of the cli_status time could be the handler's own.
  std::printf("the handler alone (detect_apple_container): %.2f ms\n", timed_calls(rt, "detect_apple_container", rounds));
  for (int round = 0; round < 3; ++round) {
    const double ours = timed_calls(rt, "cli_status", rounds);
    report("cli_status", ours, timed_shell(script, rounds), 1.2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gui_engine_commands_bench ENGINE_SOCKET [ROUNDS]\n");
    return 2;
  }
  // Without the argument each mean is over 30 calls; a given value must be a number of at least 1,
  // since atoi turns other text into 0.
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 30;
  detect_beside_shell(argv[1], rounds);
  cli_status_beside_shell(rounds);
  return 0;
}
