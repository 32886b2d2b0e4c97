#include "core/wsl/detect.hpp"

#include <gtest/gtest.h>

#include "core/error/core_api_error.hpp"
#include "core/wsl/fake_distro_test_support.hpp"
#include "core/wsl/lifecycle.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::wsl {
namespace {

using testing::run_async;

struct DetectFixture {
  std::shared_ptr<test::FakeDistro> distro = std::make_shared<test::FakeDistro>();
  WslRuntime runtime{{"/nonexistent", "", test::quick_wsl_timings()}, distro};
};

TEST(WslDetect, ChainOfProbes) {
  struct Case {
    const char* name;
    std::function<void(test::FakeDistro&)> setup;
    ipc::WslEngineStatus expected;
    std::vector<std::string> not_run;
  };
  using R = ipc::WslHealthReason;
  const Case cases[] = {
      {"wsl missing", [](test::FakeDistro& d) { d.wsl_installed = false; },
       {false, true, false, false, false, false, std::nullopt, std::nullopt, false, R::PingFailed}, {"wsl -l"}},
      {"distro not listed", [](test::FakeDistro& d) { d.distro_listed = false; },
       {true, true, false, false, false, false, std::nullopt, std::nullopt, false, R::PingFailed}, {"wsl -l -v"}},
      {"distro stopped", [](test::FakeDistro& d) { d.distro_running = false; },
       {true, true, true, false, false, false, std::nullopt, std::nullopt, false, R::PingFailed}, {test::kDistroPrefix}},
      {"running without dockerd, engine started elsewhere: no port, no health check",
       [](test::FakeDistro& d) {
         d.engine_up = true;
         d.engine_answers = false;
       },
       {true, true, true, true, false, true, std::nullopt, std::nullopt, false, R::PingFailed},
       {test::kDistroPrefix + "docker"}},
      {"quiet listing in capitals with blanks and CR LF",
       [](test::FakeDistro& d) {
         d.replies["wsl -l -q"] = {"Ubuntu\r\n  TIDEWHARF-BACKEND \r\n"};
         d.engine_up = true;
       },
       {true, true, true, true, true, true, "27.1.0", std::nullopt, false, R::PingFailed}, {}},
  };
  for (const auto& c : cases) {
    DetectFixture f;
    c.setup(*f.distro);
    EXPECT_EQ(run_async(detect_wsl_engine_status(f.runtime)), c.expected) << c.name;
    for (const auto& prefix : c.not_run) EXPECT_EQ(f.distro->count(prefix), 0) << c.name << ": " << prefix;
  }
}

TEST(WslDetect, HealthFollowsTheKnownPortAndTheSnapshotIsTakenFirst) {
  DetectFixture f;
  std::uint16_t port = 0;
  auto status = run_async([&]() -> boost::asio::awaitable<ipc::WslEngineStatus> {
    port = co_await start_wsl_daemon(f.runtime);
    auto s = co_await detect_wsl_engine_status(f.runtime);
    co_await stop_wsl_health_monitor(f.runtime);
    co_return s;
  }());
  EXPECT_EQ(status.port, port);
  EXPECT_EQ(status.daemon_state, WslDaemonState::Running);
  EXPECT_TRUE(status.healthy);
  EXPECT_EQ(status.health_reason, std::nullopt);
}

TEST(WslDetect, ListingFailuresEndTheDetection) {
  DetectFixture f;
  f.distro->replies["wsl -l -q"] = {.timeout = true};
  try {
    run_async(detect_wsl_engine_status(f.runtime));
    ADD_FAILURE() << "no error";
  } catch (const error::CoreApiError& e) {
    EXPECT_EQ(std::string(e.what()), "command timed out after 3s: wsl -l -q");
  }
  DetectFixture g;
  g.distro->replies["wsl --status"] = {.io_error = true};
  EXPECT_FALSE(run_async(detect_wsl_engine_status(g.runtime)).wsl_installed) << "a missing tool only reads false";
}

}  // namespace
}  // namespace tidewharf::core::wsl
