/*
 * Checks the endpoint lookup against a FakeDistro and a temporary data directory. Each row of the
 * table sets up an optional runtime port, an optional state file and a scripted listing, then
 * compares kind, port and failure text. A second test pins the early return for a starting engine.
 */
#include "core/wsl/endpoint.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/wsl/fake_distro_test_support.hpp"
#include "core/wsl/state_file.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::wsl {
namespace {

using K = WslEndpointLookup::Kind;
using testing::run_async;

TEST(WslEndpoint, LookupTable) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> runtime_port;
    // No value means the row writes no file; otherwise the text is written as it stands, so it may
    // be broken JSON.
    std::optional<std::string> file;
    std::string listing;  // "wsl -l -v" output; "!" + text: exits 1 with that on stderr
    WslEndpointLookup expected;
  };
  const std::string running = "  NAME STATE VERSION\n* tidewharf-backend Running 2\n";
  const std::string file_running = R"({"port": 40001, "state": "running"})";
  const Case cases[] = {
      {"runtime port wins", 51234, file_running, running, {K::Port, 51234, {}}},
      {"file port", std::nullopt, file_running, running, {K::Port, 40001, {}}},
      {"file state must be exactly running", std::nullopt, R"({"port": 40001, "state": "Running"})", running,
       {K::Failed, 0, "WSL2 distro is running but no forwarded dockerd port is known"}},
      {"stopped beats a port", 51234, std::nullopt, "tidewharf-backend Stopped 2\n", {K::Stopped, 0, {}}},
      {"corrupt file fails even with a port", 51234, "{", running, {K::Failed, 0, ""}},
      {"not listed", std::nullopt, std::nullopt, "  NAME STATE VERSION\n", {K::Failed, 0, "WSL2 distro is not installed"}},
      {"undetermined", std::nullopt, std::nullopt, "tidewharf-backend Installing 2\n",
       {K::Failed, 0, "WSL2 distro state could not be determined from wsl -l -v"}},
      {"listing fails", std::nullopt, std::nullopt, "!There is no distribution", {K::Failed, 0, "wsl -l -v failed: There is no distribution"}},
  };
  for (const auto& c : cases) {
    testing::TempDir data;
    auto distro = std::make_shared<test::FakeDistro>();
    WslRuntime runtime({data.path(), "", test::quick_wsl_timings()}, distro);
    if (c.runtime_port) run_async(store_wsl_daemon_running(runtime, *c.runtime_port));
    // Written after the port is stored, so the row's text is what the lookup reads whatever the
    // store left there. The temporary stream closes at the end of the statement, which flushes it
    // in time.
    if (c.file) std::ofstream(wsl_state_file_path(data.path())) << *c.file;
    distro->replies["wsl -l -v"] = c.listing.starts_with("!") ? test::FakeReply{"", c.listing.substr(1), false}
                                                             : test::FakeReply{c.listing};
    const auto got = run_async(lookup_wsl2_endpoint(runtime));
    EXPECT_EQ(got.kind, c.expected.kind) << c.name;
    EXPECT_EQ(got.port, c.expected.port) << c.name;
    // A Failed row with an empty text stands for a message that ends in the JSON parser's own
    // words, so only its prefix is compared.
    if (c.expected.failure.empty() && c.expected.kind == K::Failed) {
      EXPECT_TRUE(got.failure.starts_with("parse WSL state: ")) << c.name << ": " << got.failure;
    } else {
      EXPECT_EQ(got.failure, c.expected.failure) << c.name;
    }
  }
}

TEST(WslEndpoint, StartingEngineRunsNothing) {
  testing::TempDir data;
  auto distro = std::make_shared<test::FakeDistro>();
  WslRuntime runtime({data.path(), "", test::quick_wsl_timings()}, distro);
  run_async(transition_wsl_daemon_state(runtime, WslDaemonState::Starting));
  // This broken file would fail the lookup with a parse error if it were read, so the "starting"
  // text proves that the state check comes first.
  std::ofstream(wsl_state_file_path(data.path())) << "{";
  const auto got = run_async(lookup_wsl2_endpoint(runtime));
  EXPECT_EQ(got.failure, "WSL2 engine is starting");
  EXPECT_TRUE(distro->lines.empty());
}

}  // namespace
}  // namespace tidewharf::core::wsl
