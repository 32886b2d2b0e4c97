/*
 * Calls the WSL commands by name through a CommandRuntime and checks their answers, errors and
 * channel frames. The plain tests cover a state without a runtime, the error mapping and the
 * progress texts. The WslRuntimeCommands fixture puts a runtime over a FakeDistro into the state,
 * so a test scripts command replies, calls a command and then looks at what was answered, which
 * commands ran or which frames a channel got. The set-up tests wait on their channels, because
 * that command resolves before its work is done.
 */
#include "gui/commands/engine/wsl.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/wsl/fake_distro_test_support.hpp"
#include "core/wsl/lifecycle.hpp"
#include "core/wsl/setup.hpp"
#include "core/wsl/state_file.hpp"
#include "gui/services/wsl_endpoint.hpp"
#include "gui/streaming/wsl_setup_frames.hpp"
#include "testing/async.hpp"
#include "testing/command_runtime.hpp"
#include "testing/paths.hpp"

namespace tidewharf::gui::commands {
namespace {

using core::error::CoreApiError;
using core::wsl::WslEndpointLookup;
using nlohmann::json;
using tidewharf::testing::run_async;

TEST(WslCommands, WithoutARuntimeEveryCommandAndTheEndpointSayNotInitialized) {
  // Nothing puts a WslRuntime into this fresh state, which is the situation before start-up has
  // made one.
  testing::CommandRuntime rt;
  for (const char* name : {"detect_wsl", "get_daemon_status", "start_dockerd", "stop_dockerd", "unregister_distro",
                           "get_wsl_resource_usage", "read_daemon_config"}) {
    const auto answer = rt.call(name, json::object());
    EXPECT_FALSE(answer.resolved) << name;
    EXPECT_EQ(json::parse(answer.text), json({{"type", "Other"}, {"message", "WSL runtime is not initialized"}})) << name;
  }
  // The set-up reads its channel before it asks for the runtime, so it needs one here to get as
  // far as the expected error.
  for (const char* name : {"import_distro", "setup_docker_engine"}) {
    const auto answer = rt.call(name, {{"channel", "channel:setup"}});
    EXPECT_FALSE(answer.resolved) << name;
    EXPECT_EQ(json::parse(answer.text), json({{"type", "Other"}, {"message", "WSL runtime is not initialized"}})) << name;
  }
  // The set-up failed before its stream was spawned, so the channel stays silent and the key is
  // not taken.
  EXPECT_TRUE(rt.channel("channel:setup")->messages().empty());
  EXPECT_FALSE(rt.run(rt.ctx.state.stream_registry->is_stream_registered({"wsl-setup", "setup"})));
  // The argument is checked ahead of the runtime, so the missing key is reported and not the
  // missing runtime.
  const auto no_config = rt.call("write_daemon_config", json::object());
  EXPECT_FALSE(no_config.resolved);
  EXPECT_NE(no_config.text.find("missing required key config"), std::string::npos) << no_config.text;
  // The lookup reports its failure as a value instead of throwing, and its text carries the
  // error's type in front: "Other error: ".
  const WslEndpointLookup found = rt.run(services::wsl2_daemon_port(rt.ctx.state));
  EXPECT_EQ(found.kind, WslEndpointLookup::Kind::Failed);
  EXPECT_EQ(found.failure, "Other error: WSL runtime is not initialized");
}

TEST(WslCommands, CoreFailuresMapToTheWslCommandErrors) {
  struct Case {
    CoreApiError error;
    std::string type;
    std::string message;
  };
  // Four kinds of core error end as Other with their text unchanged, while an I/O error keeps a
  // type of its own. Its expected message is asked of the standard library, as the wording differs
  // between platforms.
  const Case cases[] = {
      {CoreApiError::invalid_param("bad size"), "Other", "bad size"},
      {CoreApiError::not_found("distro tidewharf-backend"), "Other", "distro tidewharf-backend"},
      {CoreApiError::other("wsl.exe failed"), "Other", "wsl.exe failed"},
      {CoreApiError::host_resolve("no host"), "Other", "no host"},
      {CoreApiError(core::error::IoError::from(std::make_error_code(std::errc::permission_denied))), "IoError",
       std::make_error_code(std::errc::permission_denied).message()},
  };
  for (const Case& c : cases) {
    const auto mapped = services::wsl_command_error(c.error);
    EXPECT_EQ(mapped.type_tag(), c.type) << c.message;
    EXPECT_EQ(mapped.message(), c.message);
  }
}

TEST(WslSetupFrames, ProgressBecomesItsDiagnosticText) {
  using ipc::WslSetupProgress;
  // The values go in by position: five true flags, then socat_running false, the version, the port
  // and healthy false. The expected text below names them in the same order.
  ipc::WslEngineStatus status{true, true, true, true, true, false, "27.1", 40001, false,
                              ipc::WslHealthReason::PingFailed, ipc::WslDaemonState::Running};
  WslSetupProgress detecting, importing, starting, installing, completed, bare;
  // emplace picks the alternative by its index, and the calls are not in index order: 2 is the
  // package step and 3 the daemon start. Reordering the variant would break these lines.
  detecting.value.emplace<0>();
  importing.value.emplace<1>();
  starting.value.emplace<3>();
  installing.value.emplace<2>(ipc::WslInstallingPackages{ipc::WslSetupPhase::InstallingSocat,
                                                         "it's \"q\" \\ a\tb\x01"});
  completed.value.emplace<4>(ipc::WslSetupCompleted{status});
  // A default status shows how absent values print: the version, port and health reason as None,
  // the daemon state as Idle.
  bare.value.emplace<4>(ipc::WslSetupCompleted{});
  const std::pair<WslSetupProgress, std::string> cases[] = {
      {detecting, "Detecting"},
      {importing, "ImportingDistro"},
      {starting, "StartingDaemon"},
      {installing, R"(InstallingPackages { phase: InstallingSocat, line: "it's \"q\" \\ a\tb\u{1}" })"},
      {completed,
       "Completed { status: WslEngineStatus { wsl_installed: true, vm_platform_enabled: true, distro_exists: true, "
       "distro_running: true, dockerd_running: true, socat_running: false, docker_version: Some(\"27.1\"), "
       "port: Some(40001), healthy: false, health_reason: Some(PingFailed), daemon_state: Running } }"},
      {bare,
       "Completed { status: WslEngineStatus { wsl_installed: false, vm_platform_enabled: false, distro_exists: false, "
       "distro_running: false, dockerd_running: false, socat_running: false, docker_version: None, port: None, "
       "healthy: false, health_reason: None, daemon_state: Idle } }"},
  };
  for (const auto& [progress, text] : cases) EXPECT_EQ(streaming::wsl_setup_progress_text(progress), text);
}

// A runtime over the modelled distro, in the command handler's state.
class WslRuntimeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime is built over the test's own folder with the quick timings, then published in
    // the state, where the commands look for it. The fixture keeps its own handle for TearDown.
    runtime_.emplace(core::wsl::WslRuntimeConfig{data_.path(), archive(), core::wsl::test::quick_wsl_timings()},
                     distro_);
    rt_.run(state::set_wsl_runtime(rt_.ctx.state, *runtime_));
  }
  void TearDown() override {
    // Stopped here because rt_ can still run coroutines at this point; after TearDown the members
    // start to go. The check covers a SetUp that failed before the runtime was made.
    if (runtime_) rt_.run(core::wsl::stop_wsl_health_monitor(*runtime_));
  }
  WslEndpointLookup lookup() { return rt_.run(services::wsl2_daemon_port(rt_.ctx.state)); }
  // Only the path: no file is there until a test writes one, which the import test relies on.
  std::filesystem::path archive() const { return data_.path() / "rootfs.tar.gz"; }
  // The frames of a channel once its last one is the end (or the limit passed).
  std::vector<json> frames_until_end(const std::string& handle) {
    auto channel = rt_.channel(handle);
    // The result of the wait is not looked at: after the limit the frames so far are returned, and
    // the caller's checks on them fail. An error frame does not match, so a set-up that fails
    // keeps this waiting until the limit.
    channel->wait_for([](const std::string& m) { return json::parse(m)["type"] == "end"; }, std::chrono::seconds(20));
    std::vector<json> out;
    for (const auto& m : channel->messages()) out.push_back(json::parse(m));
    return out;
  }

  ::tidewharf::testing::TempDir data_;
  // Shared with the runtime, so replies and flags changed in a test apply to the commands the
  // runtime runs next.
  std::shared_ptr<core::wsl::test::FakeDistro> distro_ = std::make_shared<core::wsl::test::FakeDistro>();
  // Empty until SetUp, since it is built from the folder and the modelled distro.
  std::optional<core::wsl::WslRuntime> runtime_;
  // Declared last and so destroyed first, while the runtime, the distro and the folder still
  // exist.
  testing::CommandRuntime rt_;
};

TEST_F(WslRuntimeCommands, PortLookupAnswersPortStoppedOrWhy) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // lookup reads it.
  std::ofstream(core::wsl::wsl_state_file_path(data_.path())) << R"({"port": 40001, "state": "running"})";
  // The name is in capitals and carries the mark of the default distro, and the lookup must still
  // recognise it.
  distro_->replies["wsl -l -v"] = {"  NAME STATE VERSION\n* TIDEWHARF-BACKEND Running 2\n"};
  WslEndpointLookup found = lookup();
  EXPECT_EQ(found.kind, WslEndpointLookup::Kind::Port) << found.failure;
  EXPECT_EQ(found.port, 40001);

  // The state file still says running with port 40001, but the listing decides.
  distro_->replies["wsl -l -v"] = {"  NAME STATE VERSION\n  tidewharf-backend Stopped 2\n"};
  EXPECT_EQ(lookup().kind, WslEndpointLookup::Kind::Stopped);

  // With only the heading left, the distro counts as not installed, which is a failure with a
  // reason and not Stopped.
  distro_->replies["wsl -l -v"] = {"  NAME STATE VERSION\n"};
  found = lookup();
  EXPECT_EQ(found.kind, WslEndpointLookup::Kind::Failed);
  EXPECT_EQ(found.failure, "WSL2 distro is not installed");
}

TEST_F(WslRuntimeCommands, StatusCommandsAgreeAndStopDropsTheWsl2Entries) {
  const auto detected = rt_.call("detect_wsl", json::object());
  const auto status = rt_.call("get_daemon_status", json::object());
  EXPECT_TRUE(detected.resolved) << detected.text;
  EXPECT_EQ(detected.text, status.text);

  // The state is a by-value parameter and not a capture, so the coroutine's own frame keeps it
  // alive. The map is changed only while its mutex is held.
  auto seed = [](state::AppState app) -> boost::asio::awaitable<void> {
    auto guard = co_await app.runtime_contexts->mutex.lock();
    // Two entries for the same host, of which the stop must remove the wsl2 one and leave the
    // plain one.
    app.runtime_contexts->value["LOCALHOST:wsl2:40001"] = {};
    app.runtime_contexts->value["LOCALHOST"] = {};
  };
  rt_.run(seed(rt_.ctx.state));
  EXPECT_EQ(rt_.resolved_text("stop_dockerd", json::object()), "null");
  auto keys = [](state::AppState app) -> boost::asio::awaitable<std::vector<std::string>> {
    auto guard = co_await app.runtime_contexts->mutex.lock();
    std::vector<std::string> out;
    for (const auto& [key, context] : app.runtime_contexts->value) out.push_back(key);
    co_return out;
  };
  EXPECT_EQ(rt_.run(keys(rt_.ctx.state)), std::vector<std::string>{"LOCALHOST"});
}

TEST_F(WslRuntimeCommands, ImportDistroImportsOnlyWhatIsMissing) {
  const std::string imported = json("Successfully imported distro 'tidewharf-backend'").dump();
  EXPECT_EQ(rt_.resolved_text("import_distro", json::object()), imported);
  // The model lists the distro from the start, so the success sentence came without an import.
  EXPECT_EQ(distro_->count("wsl --import"), 0);

  distro_->distro_listed = false;
  // Now an import is needed, but the archive has not been written yet, and the error names the
  // path where it was expected.
  auto answer = rt_.call("import_distro", json::object());
  EXPECT_EQ(json::parse(answer.text), json({{"type", "Other"}, {"message", "root filesystem not found at " + archive().string()}}));

  std::ofstream(archive()) << "archive";
  // The reply is keyed by the full command line, which spells out the target folder, the archive
  // and the WSL version of the import.
  distro_->replies["wsl --import tidewharf-backend " + (data_.path() / "distro").string() + " " + archive().string() +
                   " --version 2"] = {};
  EXPECT_EQ(rt_.resolved_text("import_distro", json::object()), imported);
  EXPECT_EQ(distro_->count("wsl --import tidewharf-backend"), 1);

  // Without WSL the command is refused even though the archive is in place.
  distro_->wsl_installed = false;
  answer = rt_.call("import_distro", json::object());
  EXPECT_EQ(json::parse(answer.text),
            json({{"type", "Other"}, {"message", "unsupported_platform: WSL is not installed"}}));
}

// The full command line that installs the engine in the distro, used as the key for scripted
// install output.
const std::string kInstallLine = core::wsl::test::kDistroPrefix + "sh -c " + core::wsl::kEngineInstallScript;

TEST_F(WslRuntimeCommands, SetupStreamsTextsToTheChannelUntilTheEnd) {
  // Two lines of output, of which the first carries quotes, a backslash, a tab and a control byte.
  // Each line has to arrive as its own InstallingPackages frame.
  distro_->replies[kInstallLine] = {"Setting up \"docker\" \\ now\t\x01\nINSTALL_SUCCESS"};
  EXPECT_EQ(rt_.resolved_text("setup_docker_engine", {{"channel", "channel:one"}}), "null");
  const std::vector<json> frames = frames_until_end("channel:one");
  // Five texts listed below, one Completed and the end frame make 7. A fatal check, because frames
  // 5 and 6 are read by index.
  ASSERT_EQ(frames.size(), 7u) << json(frames).dump();
  const std::vector<std::string> texts = {"Detecting", "ImportingDistro",
                                          R"(InstallingPackages { phase: InstallingDocker, line: "Setting up \"docker\" \\ now\t\u{1}" })",
                                          R"(InstallingPackages { phase: InstallingDocker, line: "INSTALL_SUCCESS" })",
                                          "StartingDaemon"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // seq starts at 0 and goes up by one per frame; the end frame takes the next number, 6.
    EXPECT_EQ(frames[i], json({{"seq", i}, {"type", "data"}, {"payload", texts[i]}}));
  }
  const std::string completed = frames[5]["payload"].get<std::string>();
  EXPECT_TRUE(completed.starts_with("Completed { status: WslEngineStatus { wsl_installed: true,")) << completed;
  EXPECT_NE(completed.find("daemon_state: Running } }"), std::string::npos) << completed;
  EXPECT_EQ(frames[6], json({{"seq", 6}, {"type", "end"}}));
  // The key goes just after the end frame.
  const streams::StreamKey key{"wsl-setup", "setup"};
  bool registered = true;
  // Up to 100 rounds with 20 ms between them, so the key has about two seconds to go before the
  // test fails.
  for (int i = 0; i < 100 && registered; ++i) {
    registered = rt_.run(rt_.ctx.state.stream_registry->is_stream_registered(key));
    if (registered) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(registered);
}

TEST_F(WslRuntimeCommands, SetupWithoutWslSendsDetectingThenTheError) {
  distro_->wsl_installed = false;
  // The command itself still resolves, since the failure happens inside the stream and is told on
  // the channel.
  EXPECT_EQ(rt_.resolved_text("setup_docker_engine", {{"channel", "channel:nowsl"}}), "null");
  auto channel = rt_.channel("channel:nowsl");
  ASSERT_TRUE(channel->wait_for([](const std::string& m) { return json::parse(m)["type"] == "error"; },
                                std::chrono::seconds(10)));
  const auto messages = channel->messages();
  // One data frame and the error: the error closes the stream in place of an end frame.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(json::parse(messages[0]), json({{"seq", 0}, {"type", "data"}, {"payload", "Detecting"}}));
  EXPECT_EQ(json::parse(messages[1])["payload"]["message"], "unsupported_platform: WSL is not installed");
}

TEST_F(WslRuntimeCommands, ASecondSetupTakesTheChannelOver) {
  // The delay of 1.5 seconds holds the first set-up in its install step long enough for the second
  // to replace it.
  distro_->replies[kInstallLine] = {.out = "INSTALL_SUCCESS", .delay = std::chrono::milliseconds(1500)};
  EXPECT_EQ(rt_.resolved_text("setup_docker_engine", {{"channel", "channel:first"}}), "null");
  auto first = rt_.channel("channel:first");
  // Waiting for this text proves that the first set-up is under way, so the second call has
  // something to take over.
  ASSERT_TRUE(first->wait_for([](const std::string& m) { return m.find("ImportingDistro") != std::string::npos; },
                              std::chrono::seconds(10)));
  EXPECT_EQ(rt_.resolved_text("setup_docker_engine", {{"channel", "channel:second"}}), "null");
  const std::vector<json> second = frames_until_end("channel:second");
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back()["type"], "end");
  // The frame just before the end carries the final status, so the second set-up ran through.
  EXPECT_TRUE(second[second.size() - 2]["payload"].get<std::string>().starts_with("Completed"));
  // The replaced channel just goes quiet: it gets neither an end nor an error frame, and its
  // set-up never reports Completed.
  for (const auto& m : first->messages()) {
    const json frame = json::parse(m);
    EXPECT_EQ(frame["type"], "data") << m;
    EXPECT_EQ(frame["payload"].get<std::string>().find("Completed"), std::string::npos) << m;
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
