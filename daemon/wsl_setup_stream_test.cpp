// The managed WSL2 engine's set-up through the daemon's stream: the scripted
// wsl tool imports (starts) the test distro, the package tool's stand-in
// inside it installs the compose plug-in into the distro's private mounts,
// and the real containerd, dockerd and socat come up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/wsl/commands.hpp"
#include "core/wsl/state_file.hpp"
#include "daemon/adapters/wsl.hpp"
#include "daemon/served_daemon_test_support.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_wsl_tools.hpp"
#include "testing/test_distro.hpp"

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;
namespace wsl = core::wsl;
using nlohmann::json;
using ::tidewharf::testing::ScriptedToolAnswer;
using ::tidewharf::testing::ScriptedWslTools;
using ::tidewharf::testing::TestDistro;

constexpr const char* kSetupRoute = "/v1/wsl/setup:stream";

wsl::WslTimings setup_timings(std::chrono::milliseconds install_limit = std::chrono::seconds(60)) {
  wsl::WslTimings timings;
  timings.socket_pause = std::chrono::milliseconds(100);
  timings.socat_pause = std::chrono::milliseconds(100);
  timings.reach_pause = std::chrono::milliseconds(100);
  timings.install_limit = install_limit;
  return timings;
}

// A daemon whose engine runs its tools from `tools`.
struct SetupDaemon {
  SetupDaemon(const ScriptedWslTools& tools, wsl::WslTimings timings = setup_timings()) {
    context.shared().wsl_engine = wsl::WslRuntime({dir.path(), archive, timings},
                                                  std::make_shared<wsl::SystemWslCommandRunner>(tools.dir()));
    adapters::install_wsl_providers(context.shared());
    served.emplace(context);
  }
  SetupDaemon() { served.emplace(context); }  // no tools folder

  // The frames of one set-up, parsed, with the raw lines beside them.
  std::vector<json> set_up(std::vector<std::string>* lines = nullptr) {
    const auto reply = served->call(kSetupRoute, "{}");
    EXPECT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(reply.content_type, "application/x-ndjson");
    std::vector<json> frames;
    std::istringstream body(reply.body);
    for (std::string line; std::getline(body, line);) {
      frames.push_back(json::parse(line));
      if (lines) lines->push_back(line);
    }
    return frames;
  }

  ::tidewharf::testing::TempDir dir;
  fs::path archive = dir / "alpine-rootfs.tar.gz";
  DaemonContext context = test_support::test_daemon_context(dir.path());
  std::optional<test_support::ServedDaemon> served;
};

// The "type" of each data frame's payload, then the other frames' own types.
std::vector<std::string> kinds(const std::vector<json>& frames) {
  std::vector<std::string> out;
  for (const auto& f : frames) out.push_back(f["type"] == "data" ? f["payload"]["type"].get<std::string>() : f["type"].get<std::string>());
  return out;
}

// The installingPackages frames as "phase|line".
std::vector<std::string> package_lines(const std::vector<json>& frames) {
  std::vector<std::string> out;
  for (const auto& f : frames) {
    if (f["type"] == "data" && f["payload"]["type"] == "installingPackages") {
      out.push_back(f["payload"]["phase"].get<std::string>() + "|" + f["payload"]["line"].get<std::string>());
    }
  }
  return out;
}

int calls_containing(const ScriptedWslTools& tools, const std::string& part) {
  int n = 0;
  for (const auto& line : tools.calls()) n += line.find(part) != std::string::npos;
  return n;
}

// A path inside the distro's own mounts, as the host sees it.
fs::path in_distro(const TestDistro& distro, const std::string& path) {
  return "/proc/" + std::to_string(distro.init_pid()) + "/root" + path;
}

TEST(WslSetupStream, ImportsInstallsAndStartsThenSkipsWhatIsThere) {
  ScriptedWslTools tools;
  std::string why;
  auto distro = TestDistro::imported_through(tools, &why);
  if (!distro) GTEST_SKIP() << why;
  SetupDaemon daemon(tools);
  std::ofstream(daemon.archive) << "root file system";

  std::vector<std::string> lines;
  const auto frames = daemon.set_up(&lines);
  ASSERT_EQ(kinds(frames), (std::vector<std::string>{"detecting", "importingDistro", "installingPackages",
                                                     "installingPackages", "installingPackages", "installingPackages",
                                                     "installingPackages", "installingPackages", "installingPackages",
                                                     "startingDaemon", "completed", "end"}))
      << frames.back().dump();
  EXPECT_EQ(package_lines(frames), (std::vector<std::string>{
                                       "installingDocker|Installation attempt 1/3...",
                                       "installingDocker|OK: 25412 distinct packages available",
                                       "installingDocker|(1/3) Installing docker (0.0.1-r0)",
                                       "installingCompose|(2/3) Installing docker-cli-compose (0.0.1-r0)",
                                       "installingSocat|(3/3) Installing socat (0.0.1-r0)",
                                       "installingDocker|OK: 301 MiB in 42 packages",
                                       "installingDocker|INSTALL_SUCCESS",
                                   }));
  EXPECT_EQ(lines[0], R"({"seq":0,"type":"data","payload":{"type":"detecting"}})");
  EXPECT_TRUE(lines[2].starts_with(R"({"seq":2,"type":"data","payload":{"type":"installingPackages",)")) << lines[2];
  const json status = frames[10]["payload"]["status"];
  EXPECT_EQ(status["healthy"], true) << status.dump();
  EXPECT_EQ(status["daemonState"], "running");
  EXPECT_TRUE(status["port"].is_number());
  EXPECT_TRUE(status["dockerVersion"].is_string());

  const std::string import_line = "wsl --import tidewharf-backend " + (daemon.dir / "distro").string() + " " +
                                  daemon.archive.string() + " --version 2";
  EXPECT_EQ(calls_containing(tools, import_line), 1);
  EXPECT_TRUE(fs::is_directory(daemon.dir / "distro"));
  EXPECT_TRUE(fs::exists(in_distro(*distro, "/run/tidewharf-docker/cli-plugins/docker-compose")));
  EXPECT_FALSE(fs::exists("/run/tidewharf-docker")) << "the plug-in stays inside the distro";

  // Everything is there now: two skip lines, no import, the engine and its
  // state file untouched.
  const auto state_file = wsl::wsl_state_file_path(daemon.dir.path());
  const auto state_before = ::tidewharf::testing::read_file(state_file);
  const int launches = calls_containing(tools, "-- sh -c containerd");
  const auto again = daemon.set_up();
  EXPECT_EQ(kinds(again), (std::vector<std::string>{"detecting", "importingDistro", "installingPackages",
                                                    "installingPackages", "startingDaemon", "completed", "end"}));
  EXPECT_EQ(package_lines(again),
            (std::vector<std::string>{"installingCompose|Docker, compose, and socat already installed, skipping...",
                                      "installingDocker|INSTALL_SUCCESS"}));
  EXPECT_EQ(calls_containing(tools, "wsl --import"), 1);
  EXPECT_EQ(calls_containing(tools, "-- sh -c containerd"), launches);
  EXPECT_EQ(::tidewharf::testing::read_file(state_file), state_before);
  EXPECT_EQ(again[5]["payload"]["status"]["port"], status["port"]);
  EXPECT_EQ(daemon.served->call("/v1/wsl/stop", "{}").status, 200u);  // ends the monitor
}

TEST(WslSetupStream, ErrorFramesBeforeTheInstall) {
  struct Case {
    std::string name;
    bool tools;
    std::vector<std::pair<std::string, ScriptedToolAnswer>> answers;
    bool archive;
    std::string code;
    std::string message;  // "{archive}" and "{distro}" stand for the paths
  };
  const ScriptedToolAnswer ok{};
  const ScriptedToolAnswer ubuntu_only{.out = "Ubuntu\r\n", .encoding = ScriptedToolAnswer::Encoding::Utf16};
  const std::vector<Case> cases = {
      {"no tools", false, {}, false, "other_error", "unsupported_platform: WSL is not installed"},
      {"sc failing",
       true,
       {{"wsl --status", ok},
        {"sc query vmcompute", {.out = "[SC] EnumQueryServicesStatus:OpenService FAILED 1060", .exit = 1}}},
       false,
       "other_error",
       "unsupported_platform: Virtual Machine Platform is not available"},
      {"no archive",
       true,
       {{"wsl --status", ok}, {"sc query vmcompute", ok}, {"wsl -l -q", ubuntu_only}},
       false,
       "not_found",
       "not found: root filesystem not found at {archive}"},
      {"import refused",
       true,
       {{"wsl --status", ok},
        {"sc query vmcompute", ok},
        {"wsl -l -q", ubuntu_only},
        {"wsl --import tidewharf-backend {distro} {archive} --version 2",
         {.out = "Eine Verteilung mit dem angegebenen Namen ist bereits vorhanden – Fehlercode ä\r\n",
          .err = "Wsl/Service/RegisterDistro/ERROR_ALREADY_EXISTS",
          .exit = 1,
          .encoding = ScriptedToolAnswer::Encoding::Utf16}}},
       true,
       "other_error",
       "wsl --import failed: Wsl/Service/RegisterDistro/ERROR_ALREADY_EXISTS Eine Verteilung mit dem angegebenen "
       "Namen ist bereits vorhanden – Fehlercode ä"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedWslTools tools;
    auto daemon = c.tools ? std::make_unique<SetupDaemon>(tools) : std::make_unique<SetupDaemon>();
    auto with_paths = [&](std::string text) {
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{archive}", daemon->archive.string()},
                                        {"{distro}", (daemon->dir / "distro").string()}}) {
        if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
      }
      return text;
    };
    for (const auto& [line, answer] : c.answers) tools.answer(with_paths(line), answer);
    if (c.archive) std::ofstream(daemon->archive) << "root file system";
    const auto frames = daemon->set_up();
    ASSERT_EQ(kinds(frames), (std::vector<std::string>{"detecting", "error"}));
    EXPECT_EQ(frames[1]["payload"]["code"], c.code);
    EXPECT_EQ(frames[1]["payload"]["message"], with_paths(c.message));
    if (c.name != "import refused") EXPECT_EQ(calls_containing(tools, "--import"), 0);
  }
}

TEST(WslSetupStream, InstallFailuresInTheDistro) {
  ScriptedWslTools tools;
  std::string why;
  auto distro = TestDistro::start(&why);
  if (!distro) GTEST_SKIP() << why;
  distro->serve_through(tools);

  // A package tool that never answers meets the (shortened) install limit.
  std::ofstream(in_distro(*distro, "/run/tidewharf-apk-hangs"));
  {
    SetupDaemon daemon(tools, setup_timings(std::chrono::milliseconds(1500)));
    const auto frames = daemon.set_up();
    ASSERT_EQ(kinds(frames), (std::vector<std::string>{"detecting", "importingDistro", "error"}));
    EXPECT_TRUE(frames[2]["payload"]["message"].get<std::string>().starts_with(
        "command timed out after 1500ms: wsl -d tidewharf-backend -- sh -c (\nif command -v dockerd"))
        << frames[2].dump();
  }
  fs::remove(in_distro(*distro, "/run/tidewharf-apk-hangs"));

  // Three failed attempts with socat missing: the script reports the
  // failure, and its lines are not sent.
  std::ofstream(in_distro(*distro, "/run/tidewharf-apk-fails"));
  const auto no_program = in_distro(*distro, "/run/tidewharf-no-program");
  std::ofstream(no_program) << "";
  ::chmod(no_program.c_str(), 0644);
  const std::string hide = "nsenter -t " + std::to_string(distro->init_pid()) +
                           " -m -- mount --bind /run/tidewharf-no-program /usr/bin/socat";
  ASSERT_EQ(std::system(hide.c_str()), 0);
  SetupDaemon daemon(tools);
  const auto frames = daemon.set_up();
  ASSERT_EQ(kinds(frames), (std::vector<std::string>{"detecting", "importingDistro", "error"}));
  EXPECT_EQ(frames[2]["payload"]["message"], "Docker Engine setup failed");
  EXPECT_EQ(calls_containing(tools, "-- sh -c containerd"), 0);
}

}  // namespace
}  // namespace tidewharf::daemon
