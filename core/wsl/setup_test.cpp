/*
 * Drives the setup stream of run_wsl_setup against a fake distro that answers scripted command
 * lines, so no real WSL is touched. Each test prepares the fixture's archive, distro flags and
 * replies, then pulls items with next() until the stream ends and compares their JSON types or
 * error texts. The command lines the fake recorded and its launch count show which steps really
 * ran. The install script, the line classifier and the record splitter are also checked directly,
 * without a runtime.
 */
#include "core/wsl/setup.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/wsl/fake_distro_test_support.hpp"
#include "core/wsl/lifecycle.hpp"
#include "core/wsl/state_file.hpp"
#include "json/record.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::wsl {
namespace {

namespace asio = boost::asio;
using ipc::WslSetupPhase;
using testing::run_async;

// The fake looks replies up by the whole command line, so this has to match what setup runs
// character for character, script included.
const std::string kInstallLine = test::kDistroPrefix + "sh -c " + kEngineInstallScript;

// Member order matters: archive and runtime are built from data, and runtime also takes distro, so
// both must be declared before it. The archive is only a path here; a test that wants the import
// to go ahead has to create the file itself.
struct SetupFixture {
  testing::TempDir data;
  std::filesystem::path archive = data / "alpine-rootfs.tar.gz";
  std::shared_ptr<test::FakeDistro> distro = std::make_shared<test::FakeDistro>();
  WslRuntime runtime{{data.path(), archive, test::quick_wsl_timings()}, distro};

  // The import's target is the "distro" folder inside the data folder. Both paths lie in a
  // temporary folder, so the line differs from one fixture to the next and has to be built rather
  // than kept as a constant.
  std::string import_line() const {
    return "wsl --import tidewharf-backend " + (data / "distro").string() + " " + archive.string() + " --version 2";
  }

  // Every item of one run, each as its JSON text or "error: " and its
  // display text; the run's monitor is ended afterwards.
  static std::string item_text(WslSetupItem& item) {
    return item.has_item() ? json::to_text(item.item()) : std::string("error: ") + item.error().what();
  }
  std::vector<std::string> run_setup() {
    // The coroutine refers to its lambda's captures rather than copying them. The lambda is a
    // temporary that lives to the end of this full expression, so the captures hold only because
    // run_async finishes the work before it returns.
    return run_async([&]() -> asio::awaitable<std::vector<std::string>> {
      std::vector<std::string> items;
      auto producer = run_wsl_setup(runtime);
      while (auto item = co_await producer.next()) {
        items.push_back(item_text(*item));
      }
      co_await stop_wsl_health_monitor(runtime);
      co_return items;
    }());
  }
};

// Error items are passed through whole because they are not JSON and parsing them would throw. One
// list can then hold both the types and the final error.
std::string type_of(const std::string& item) {
  if (item.starts_with("error: ")) return item;
  return nlohmann::json::parse(item)["type"].get<std::string>();
}

std::vector<std::string> types_of(const std::vector<std::string>& items) {
  std::vector<std::string> types;
  for (const auto& item : items) types.push_back(type_of(item));
  return types;
}

// The size check catches an edit anywhere that changes the script's length, even when the
// fragments below still match; a deliberate edit has to update the 564 too.
TEST(WslSetup, InstallScriptBytes) {
  EXPECT_EQ(kEngineInstallScript.size(), 564u);
  EXPECT_TRUE(kEngineInstallScript.starts_with("(\nif command -v dockerd >/dev/null 2>&1 && "));
  // A successful apk run breaks out of the loop at once. The test on i keeps the last attempt from
  // sleeping: with i at 3, "-lt 3" is false and neither the echo nor the sleep runs.
  EXPECT_NE(kEngineInstallScript.find("\n    if apk update && apk add docker docker-cli-compose socat; then break; fi\n"
                                      "    [ \"$i\" -lt 3 ] && echo \"Retrying in 3 seconds...\" && sleep 3\n  done\n"),
            std::string::npos);
  // The failure marker is echoed to stderr, but the redirection on the closing parenthesis covers
  // the whole group, so it arrives in stdout with the rest of the output.
  EXPECT_TRUE(kEngineInstallScript.ends_with("\n  echo \"INSTALL_FAILED\" >&2; exit 1\nfi\n) 2>&1"));
}

TEST(WslSetup, LineClassesAndSplit) {
  // The rows pin precedence as well as keywords. The second and third name docker, compose and
  // socat together and must class as compose, so that word has to win over the other two. "CONFIG"
  // and "Daemon" show that case is ignored, and lines without a keyword, the empty one included,
  // fall back to installingDocker.
  const std::vector<std::pair<std::string, WslSetupPhase>> classes = {
      {"(1/3) Installing socat (1.8.0.0-r0)", WslSetupPhase::InstallingSocat},
      {"(2/3) Installing docker-cli-compose (2.27.0-r0) docker socat", WslSetupPhase::InstallingCompose},
      {"Docker, compose, and socat already installed, skipping...", WslSetupPhase::InstallingCompose},
      {"(3/3) Installing docker (26.1.3-r1)", WslSetupPhase::InstallingDocker},
      {"Writing CONFIG file", WslSetupPhase::ConfiguringDaemon},
      {"starting the Daemon", WslSetupPhase::ConfiguringDaemon},
      {"Retrying in 3 seconds...", WslSetupPhase::InstallingDocker},
      {"Installation attempt 2/3...", WslSetupPhase::InstallingDocker},
      {"INSTALL_SUCCESS", WslSetupPhase::InstallingDocker},
      {"", WslSetupPhase::InstallingDocker},
  };
  for (const auto& [line, phase] : classes) EXPECT_EQ(classify_install_output_line(line), phase) << line;

  // Four records come out: the blank second line is kept as an empty one, the carriage returns are
  // gone, and the final line feed adds no fifth.
  const auto records = install_output_records("one\r\n\r\nsocat two\nthree\n");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(json::to_text(records[0]), R"({"type":"installingPackages","phase":"installingDocker","line":"one"})");
  EXPECT_EQ(json::to_text(records[1]), R"({"type":"installingPackages","phase":"installingDocker","line":""})");
  EXPECT_EQ(json::to_text(records[2]), R"({"type":"installingPackages","phase":"installingSocat","line":"socat two"})");
  EXPECT_EQ(json::to_text(records[3]), R"({"type":"installingPackages","phase":"installingDocker","line":"three"})");
  EXPECT_EQ(install_output_records("last").size(), 1u);
  EXPECT_TRUE(install_output_records("").empty());
}

// Runs setup twice on one fixture: first with the distro missing, then with it listed and the
// engine already up.
TEST(WslSetup, ImportsInstallsAndStartsLazily) {
  SetupFixture f;
  std::ofstream(f.archive) << "archive";
  f.distro->distro_listed = false;
  f.distro->replies[f.import_line()] = {};
  // The two lines of this output become the two installingPackages items expected below;
  // INSTALL_SUCCESS gets no special treatment and is reported like any other line.
  f.distro->replies[kInstallLine] = {"(1/2) Installing docker-cli-compose\nINSTALL_SUCCESS"};

  auto items = run_async([&]() -> asio::awaitable<std::vector<std::string>> {
    auto producer = run_wsl_setup(f.runtime);
    EXPECT_TRUE(f.distro->lines.empty()) << "nothing runs before the first item is asked for";
    auto first = co_await producer.next();
    EXPECT_TRUE(f.distro->lines.empty()) << "the checks run when the second item is asked for";
    std::vector<std::string> out{SetupFixture::item_text(*first)};
    while (auto item = co_await producer.next()) out.push_back(SetupFixture::item_text(*item));
    EXPECT_FALSE(co_await producer.next()) << "a finished stream stays finished";
    co_await stop_wsl_health_monitor(f.runtime);
    co_return out;
  }());
  ASSERT_EQ(types_of(items), (std::vector<std::string>{"detecting", "importingDistro", "installingPackages",
                                                       "installingPackages", "startingDaemon", "completed"}));
  EXPECT_EQ(items[2], R"({"type":"installingPackages","phase":"installingCompose","line":"(1/2) Installing docker-cli-compose"})");
  const auto completed = nlohmann::json::parse(items[5]);
  EXPECT_EQ(completed["status"]["daemonState"], "running");
  EXPECT_TRUE(completed["status"]["port"].is_number());
  EXPECT_EQ(f.distro->count(f.import_line()), 1);
  EXPECT_TRUE(std::filesystem::is_directory(f.data / "distro"));
  EXPECT_EQ(f.distro->launches, 1);

  // Set up already: no import, and the healthy engine keeps its port and file.
  f.distro->distro_listed = true;
  // Every write of the state file stamps a new startedAt, so identical bytes after the second run
  // show that the file was not written again.
  const auto state_before = testing::read_file(wsl_state_file_path(f.data.path()));
  const auto again = f.run_setup();
  // The second run reports importingDistro although no import takes place, so that item marks the
  // step as passed, not the command as run.
  EXPECT_EQ(types_of(again), types_of(items));
  EXPECT_EQ(f.distro->count(f.import_line()), 1);
  EXPECT_EQ(f.distro->launches, 1);
  EXPECT_EQ(nlohmann::json::parse(again[5])["status"]["port"], completed["status"]["port"]);
  EXPECT_EQ(testing::read_file(wsl_state_file_path(f.data.path())), state_before);
}

// The expected lists also pin when items appear. A refused import ends the stream before
// importingDistro, so that item follows a successful or skipped import. A failed install yields no
// installingPackages item although it printed a line, so output is reported only after success.
TEST(WslSetup, FailuresEndTheStream) {
  struct Case {
    std::string name;
    std::function<void(SetupFixture&)> arrange;
    std::vector<std::string> types;  // the last one is the error
  };
  const std::vector<std::string> detecting = {"detecting"};
  const std::vector<Case> cases = {
      {"no WSL", [](SetupFixture& f) { f.distro->wsl_installed = false; },
       {"detecting", "error: unsupported_platform: WSL is not installed"}},
      {"no VM platform", [](SetupFixture& f) { f.distro->replies["sc query vmcompute"] = {"", "", false}; },
       {"detecting", "error: unsupported_platform: Virtual Machine Platform is not available"}},
      {"no archive",
       [](SetupFixture& f) { f.distro->distro_listed = false; },
       {"detecting", "error: not found: root filesystem not found at "}},
      {"import refused",
       [](SetupFixture& f) {
         std::ofstream(f.archive) << "archive";
         f.distro->distro_listed = false;
         // A reply holds stdout, stderr and success in that order, while the error message puts
         // stderr first; the expected text therefore ends in "out text".
         f.distro->replies[f.import_line()] = {"out text", "A distribution with the supplied name already exists.",
                                               false};
       },
       {"detecting", "error: wsl --import failed: A distribution with the supplied name already exists. out text"}},
      {"import past its limit",
       [](SetupFixture& f) {
         std::ofstream(f.archive) << "archive";
         f.distro->distro_listed = false;
         // The expected text stops before the folder because the rest of the command line holds
         // temporary paths. The limit named is 120s here and 300s for the install, so the two
         // commands are timed separately.
         f.distro->replies[f.import_line()] = {.timeout = true};
       },
       {"detecting", "error: command timed out after 120s: wsl --import tidewharf-backend "}},
      {"install failed",
       [](SetupFixture& f) { f.distro->replies[kInstallLine] = {"Installation attempt 1/3...\nINSTALL_FAILED", "", false}; },
       {"detecting", "importingDistro", "error: Docker Engine setup failed"}},
      {"install past its limit", [](SetupFixture& f) { f.distro->replies[kInstallLine] = {.timeout = true}; },
       {"detecting", "importingDistro", "error: command timed out after 300s: wsl -d tidewharf-backend -- sh -c ("}},
      {"start refused", [](SetupFixture& f) { f.distro->launch_brings_socket = false; },
       {"detecting", "importingDistro", "startingDaemon", "error: timed out waiting for docker.sock"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps replies, flags and files of one failure from reaching the
    // next.
    SetupFixture f;
    c.arrange(f);
    const auto types = types_of(f.run_setup());
    // This has to be fatal: the loop below indexes both lists by the same i, and back() needs an
    // element.
    ASSERT_EQ(types.size(), c.types.size());
    for (std::size_t i = 0; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], c.types[i]);
    // Only the start of the error is compared, as several messages go on with a path or a command
    // that changes with each run.
    EXPECT_TRUE(types.back().starts_with(c.types.back())) << types.back();
    if (c.name == "no archive") EXPECT_TRUE(types.back().ends_with(f.archive.string()));
    // The trailing space in "no " picks the three cases that fail on a missing prerequisite, which
    // must end before an import is tried.
    if (c.name.starts_with("no ")) EXPECT_EQ(f.distro->count("wsl --import"), 0);
  }
}

}  // namespace
}  // namespace tidewharf::core::wsl
