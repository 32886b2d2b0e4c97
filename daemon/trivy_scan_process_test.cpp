// Vulnerability scans through a running daemon: the frames of a scan, its
// refusals before the stream, one scan at a time, the scanner's end when
// its reader leaves or the daemon stops, and the descriptor limit the
// scanner gets from a daemon that raised its own.

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#include "core/rpc/daemon_frame_stream.hpp"
#include "core/trivy/scan.hpp"
#include "daemon/spawned_daemon_test_support.hpp"
#include "ipc_types/trivy.hpp"
#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "testing/async.hpp"
#include "testing/descriptor_limits.hpp"
#include "testing/scripted_trivy.hpp"

namespace tidewharf::daemon {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using Json = nlohmann::json;
using test_support::Daemon;
using test_support::eventually;
using Frame = ipc::StreamFrameEnvelope<ipc::TrivyScanFrame>;

// 3600000 ms is one hour, so the daemon does not go idle and stop in the middle of a test.
const std::map<std::string, std::optional<std::string>> kScanDaemonEnv = {
    {"TIDEWHARF_DAEMON_IDLE_TIMEOUT_MS", "3600000"}, {"TIDEWHARF_TRIVY_BIN_FOR_TESTS", std::nullopt}};

constexpr const char* kScanRoute = "/v1/trivy/scan:stream";

Json scan_body(const std::string& image) { return {{"params", {{"image", image}, {"dbRepository", nullptr}}}, {"confirm", false}}; }

// Every frame of one scan, read to its end.
std::vector<std::string> scan_frames(const core::rpc::DaemonClient& daemon, const std::string& image) {
  // The lambda captures by reference, which works because run_async hands back the frames only
  // once the coroutine has finished, within the same statement. The closing "end" frame is
  // collected too.
  return testing::run_async([&]() -> asio::awaitable<std::vector<std::string>> {
    auto stream = co_await core::rpc::open_daemon_stream<ipc::TrivyScanFrame>(daemon, kScanRoute, scan_body(image));
    std::vector<std::string> frames;
    while (auto frame = co_await stream.next()) frames.push_back(::tidewharf::json::to_text(frame->kind));
    co_return frames;
  }());
}

// The refusal of a scan request: its status and body.
std::string refusal(const core::rpc::DaemonClient& daemon, const Json& body) {
  const auto answer = test_support::curl_post(daemon, kScanRoute, body);
  // Status and body are joined, as in "409 {...}", so a test can check both with one comparison.
  return std::to_string(answer.status) + " " + answer.body;
}

// A daemon with a scripted scanner in its own temporary directory. The default script writes two
// log lines to stderr and a small report to stdout.
struct ScanDaemon {
  explicit ScanDaemon(std::map<std::string, std::optional<std::string>> env = kScanDaemonEnv,
                      std::vector<std::string> launcher = {})
      : trivy(dir.path(), {{"stderr", {"Need to update DB", "Detected OS: alpine"}},
                           {"stdout", R"({"Results":[{"Target":"t"}]})"}}),
        daemon(dir.path(), std::move(env), dir / "daemon.stderr", std::move(launcher)),
        client(test_support::served_client(dir.path(), daemon)) {}
  // Members are built in this order and destroyed in reverse: the directory must exist before the
  // script is put into it, and the script before the daemon starts. At the end the daemon goes
  // before the files it uses.
  testing::TempDir dir{"tw-scan"};
  testing::ScriptedTrivy trivy;
  Daemon daemon;
  core::rpc::DaemonClient client;
};

TEST(DaemonTrivyScan, FramesOfAScanAndItsRefusals) {
  ScanDaemon d;
  // Each stderr line becomes a progress frame with a stage chosen from its text, and stdout
  // becomes one result frame. The end frame follows in every case, even after an error.
  EXPECT_EQ(scan_frames(d.client, "alpine:3.19"),
            (std::vector<std::string>{
                R"({"type":"data","payload":{"kind":"progress","stage":"downloading_db","message":"Need to update DB"}})",
                R"({"type":"data","payload":{"kind":"progress","stage":"analyzing","message":"Detected OS: alpine"}})",
                R"({"type":"data","payload":{"kind":"result","report":{"Results":[{"Target":"t"}]}}})",
                R"({"type":"end"})"}));
  // The image is the scanner's last argument, which is why a name starting with "-" has to be
  // refused further down.
  EXPECT_EQ(d.trivy.argv()->back(), "alpine:3.19");

  // A report too large to be copied into its chunk arrives whole all the same.
  const std::string target(256 * 1024, 'x');
  d.trivy.set_script({{"stdout", R"({"Results":[{"Target":")" + target + R"("}]})"}});
  EXPECT_EQ(scan_frames(d.client, "alpine:3.19"),
            (std::vector<std::string>{
                R"({"type":"data","payload":{"kind":"result","report":{"Results":[{"Target":")" + target + R"("}]}}})",
                R"({"type":"end"})"}));

  // The report is readable but the exit status is 1: the status decides, so an error frame comes
  // and no result.
  d.trivy.set_script({{"stdout", R"({"Results":[]})"}, {"exit", 1}});
  EXPECT_EQ(scan_frames(d.client, "alpine:3.19"),
            (std::vector<std::string>{R"({"type":"data","payload":{"kind":"error","code":"trivy_exit_non_zero",)"
                                      R"("message":"trivy exited with status exit code: 1","details":null}})",
                                      R"({"type":"end"})"}));

  // An image that would read as an option never reaches the scanner.
  d.trivy.clear_run();
  EXPECT_EQ(refusal(d.client, scan_body("--help")),
            R"(400 {"error":"bad request: invalid param: image must not begin with \"-\": --help"})");
  // The record of earlier runs was cleared before the request, so a pid here could only come from
  // this one.
  EXPECT_FALSE(d.trivy.pid());

  fs::remove(d.trivy.program());
  EXPECT_EQ(refusal(d.client, scan_body("alpine")),
            R"(412 {"error":{"code":"trivy_not_installed","message":"trivy is not installed"}})");
}

TEST(DaemonTrivyScan, TheFixedPlaceDecidesWhetherTheScannerIsInstalled) {
  testing::TempDir elsewhere;
  testing::ScriptedTrivy working(elsewhere.path());
  auto env = kScanDaemonEnv;
  // The variable names a scanner that works, while the one in the daemon's own directory is
  // removed. The 412 and the missing pid show that the variable neither counts as an installation
  // nor gets its program started.
  env["TIDEWHARF_TRIVY_BIN_FOR_TESTS"] = working.program().string();
  ScanDaemon d(env);
  fs::remove(d.trivy.program());
  EXPECT_EQ(refusal(d.client, scan_body("alpine")),
            R"(412 {"error":{"code":"trivy_not_installed","message":"trivy is not installed"}})");
  EXPECT_FALSE(working.pid());
}

// Started at a soft limit below its hard one, the daemon serves at the
// hard one and starts the scanner at the soft one it was given.
TEST(DaemonTrivyScan, TheScannerGetsTheDescriptorLimitTheDaemonStartedWith) {
  struct rlimit own {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  // Capped at this process's own hard limit, because raising a hard limit takes privileges the
  // test may not have.
  const std::string hard = std::to_string(std::min<rlim_t>(8192, own.rlim_max));
  // The soft limit is set to 1024, so the hard one must be higher or the two values could not be
  // told apart.
  ASSERT_GT(own.rlim_max, 1024u) << "no room below the hard limit";
  const auto prlimit = platform::find_program("prlimit");
  ASSERT_TRUE(prlimit) << "prlimit (util-linux) is not on PATH";
  // prlimit sets the limits and then replaces itself with the daemon, so the pid read below is the
  // daemon's. Where the own hard limit is 8192 or more, the daemon must show 8192:8192 and the
  // scanner 1024:8192.
  ScanDaemon d(kScanDaemonEnv, {prlimit->string(), "--nofile=1024:" + hard, "--"});
  EXPECT_EQ(testing::descriptor_limits_of(d.daemon.pid()), hard + ":" + hard);
  EXPECT_EQ(scan_frames(d.client, "alpine:3.19").back(), R"({"type":"end"})");
  EXPECT_EQ(d.trivy.descriptor_limits(), "1024:" + hard);
}

TEST(DaemonTrivyScan, OneScanAtATimeAndALeavingReaderKillsTheScanner) {
  ScanDaemon d;
  // One log line and then a sleep of 60 seconds keep the scan running, and the slot taken, for as
  // long as the test needs it.
  d.trivy.set_script({{"stderr", {"Initializing"}}, {"sleep", 60}, {"stdout", "{}"}});
  testing::run_async([&]() -> asio::awaitable<void> {
    std::optional<core::rpc::DaemonFrameStream<ipc::TrivyScanFrame>> first;
    first.emplace(co_await core::rpc::open_daemon_stream<ipc::TrivyScanFrame>(d.client, kScanRoute, scan_body("a")));
    // The first frame proves that the scanner has started, so its pid can be read below and the
    // slot is certainly held.
    auto progress = co_await first->next();
    EXPECT_TRUE(progress && progress->kind.item());
    EXPECT_EQ(refusal(d.client, scan_body("b")),
              R"(409 {"error":{"code":"trivy_scan_in_progress","message":"a trivy scan is already running"}})");
    const int pid = d.trivy.pid().value_or(0);
    // Destroying the stream is how the reader leaves in this test.
    first.reset();
    const auto left = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return !platform::process_alive(pid); }));
    // Two seconds is far below the script's sleep of 60, so the scanner must have been killed and
    // did not end by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - left, std::chrono::seconds(2));
  }());
  d.trivy.set_script({{"stdout", "[]"}});
  // The slot is free once the killed scan's task has ended.
  std::vector<std::string> next;
  // The scanner can be dead a moment before its slot is free. A request in that gap is still
  // refused and throws, so it is tried again.
  EXPECT_TRUE(eventually([&] {
    try {
      next = scan_frames(d.client, "c");
      return true;
    } catch (const core::rpc::DaemonClientError&) {
      return false;
    }
  }));
  EXPECT_EQ(next.front(), R"({"type":"data","payload":{"kind":"result","report":[]}})");
}

TEST(DaemonTrivyScan, CtrlCMidScanEndsTheDaemonAndTheScanner) {
  ScanDaemon d;
  d.trivy.set_script({{"stderr", {"Initializing"}}, {"sleep", 60}, {"stdout", "{}"}});
  testing::run_async([&]() -> asio::awaitable<void> {
    auto stream = co_await core::rpc::open_daemon_stream<ipc::TrivyScanFrame>(d.client, kScanRoute, scan_body("a"));
    // Waits for the scanner to be running, so that the signal arrives in the middle of a scan.
    auto progress = co_await stream.next();
    EXPECT_TRUE(progress && progress->kind.item());
    const int pid = d.trivy.pid().value_or(0);
    const auto asked = std::chrono::steady_clock::now();
    d.daemon.signal(SIGINT);
    // Exit code 0 means that the daemon shut down in order and was not killed by the signal.
    EXPECT_EQ(d.daemon.wait_exit(), 0) << d.daemon.stderr_text();
    // Checked once and without retrying, unlike in the test above: the scanner must already be
    // gone when the daemon has exited.
    EXPECT_FALSE(platform::process_alive(pid));
    // Within the default shutdown grace of 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  }());
}

}  // namespace
}  // namespace tidewharf::daemon
