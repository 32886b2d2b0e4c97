/*
 * Tests the sampler's settings, its back-off arithmetic and whole passes over a host catalogue.
 * The passes run against a migrated temporary database and a scripted host provider that never
 * hands out an engine client, so no container engine is needed. The fixture supplies the clock,
 * and a test moves it by hand to step over a back-off instead of waiting. Back-off and baselines
 * sit in a SamplerMemory owned by the test, which carries them from one call to the next.
 */
#include "core/time_series/sampler.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "core/host_resolver/host_resolve_error.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::time_series {
namespace {

using namespace std::chrono_literals;

// An empty error means the settings must be read; otherwise it is a piece of the expected message,
// and the disabled and every columns are not looked at. The row "1" with "abc" shows that a bad
// interval does no harm once sampling is switched off.
TEST(SamplerConfig, SettingsFromTheEnvironment) {
  const struct {
    std::optional<std::string> disable, interval;
    bool disabled;
    std::chrono::seconds every;
    std::string error;
  } cases[] = {
      {std::nullopt, std::nullopt, false, 5s, ""},
      {"1", "abc", true, 5s, ""},
      {"true", "30", false, 30s, ""},
      {"0", "+30", false, 30s, ""},
      {"", "007", false, 7s, ""},
      {std::nullopt, "0", false, 5s, "invalid TIDEWHARF_DAEMON_SAMPLE_INTERVAL_SECONDS value '0', expected a positive integer number of seconds"},
      {std::nullopt, "-5", false, 5s, "'-5'"},
      {std::nullopt, " 5", false, 5s, "' 5'"},
      {std::nullopt, "5s", false, 5s, "'5s'"},
      {std::nullopt, "", false, 5s, "''"},
      {std::nullopt, "+", false, 5s, "'+'"},
      {std::nullopt, "18446744073709551616", false, 5s, "'18446744073709551616'"},
      {std::nullopt, "\xff", false, 5s, "TIDEWHARF_DAEMON_SAMPLE_INTERVAL_SECONDS must be valid unicode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval.value_or("(unset)"));
    testing::ScopedEnv disable(kDisableSamplingEnv, c.disable);
    testing::ScopedEnv interval(kSampleIntervalEnv, c.interval);
    try {
      const auto config = sampler_config_from_env();
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(config.disabled, c.disabled);
      EXPECT_EQ(config.interval, c.every);
      EXPECT_EQ(config.step_timeout, 5s);
    } catch (const SamplerConfigError& e) {
      // An empty text is found in every message, so without this check an unexpected throw would
      // pass the search below.
      EXPECT_NE(c.error, "");
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

// The fifth delay would be 60 * 16 = 960 s and is cut to 900 s. The count goes on rising after the
// cap, and since each call gets the same now, retry_at ends at now plus the last delay.
TEST(SamplerBackoff, DoublesFromAMinuteToAQuarterHour) {
  BackoffMap backoff;
  const auto now = std::chrono::steady_clock::time_point{} + 1h;
  std::vector<std::int64_t> delays;
  for (int i = 0; i < 7; ++i) delays.push_back(record_host_failure(backoff, "h", now).count());
  EXPECT_EQ(delays, (std::vector<std::int64_t>{60, 120, 240, 480, 900, 900, 900}));
  EXPECT_EQ(backoff["h"].failures, 7u);
  EXPECT_EQ(backoff["h"].retry_at, now + 900s);
}

// Hosts that answer as each test says; counts the asks.
class ScriptedHosts final : public HostContextProvider {
 public:
  enum class Mode { Busy, Fail, Hang };
  explicit ScriptedHosts(Mode mode) : mode(mode) {}
  boost::asio::awaitable<std::optional<SampledHost>> host_context(host_resolver::HostTarget) override {
    ++asked;
    if (mode == Mode::Fail) throw host_resolver::HostResolveError::other("no route to engine");
    // One second is well past the 100 ms step time-out the tests set, so the caller's time-out
    // ends the wait first.
    if (mode == Mode::Hang) {
      boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, 1s);
      co_await t.async_wait(boost::asio::use_awaitable);
    }
    // The answer of a host that is busy, which is neither a sample nor a failure.
    co_return std::nullopt;
  }
  Mode mode;
  int asked = 0;
};

class SamplerPass : public ::testing::Test {
 protected:
  SamplerPass() {
    // The migrations come before the worker, so that it opens a file which already has its tables.
    db::run_db_migrations(dir_ / "tidewharf.db");
    db_ = std::make_shared<db::DbWorker>(dir_ / "tidewharf.db");
  }
  // Each call makes new hosts, so asked_ counts the asks of this call alone, while memory keeps
  // what earlier calls left in it.
  void pass_with(ScriptedHosts::Mode mode, SamplerMemory& memory, int passes = 1) {
    auto hosts = std::make_shared<ScriptedHosts>(mode);
    // The clock reads now_ at the time of the call, so a change to now_ between calls is seen by
    // the next pass.
    SamplerDeps deps{.hosts = hosts, .db = db_, .data_dir = dir_.path(), .monotonic = [this] { return now_; }};
    deps.config.step_timeout = 100ms;
    for (int i = 0; i < passes; ++i) testing::run_async(run_sampling_pass(deps, memory, async::CancelToken()));
    asked_ = hosts->asked;
  }
  // Declared before db_ and therefore destroyed after it, so the worker lets go of the database
  // before its directory goes.
  testing::TempDir dir_{"tw-sampler"};
  std::shared_ptr<db::DbWorker> db_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + 1h;
  int asked_ = 0;
};

TEST_F(SamplerPass, BusyHostsAreSkippedFailingOnesBackOff) {
  SamplerMemory memory;
  pass_with(ScriptedHosts::Mode::Busy, memory, 2);
  EXPECT_EQ(asked_, 2);
  EXPECT_TRUE(memory.backoff.empty());

  pass_with(ScriptedHosts::Mode::Fail, memory, 2);
  EXPECT_EQ(asked_, 1);  // the second pass is inside the minute of back-off
  ASSERT_TRUE(memory.backoff.contains("LOCALHOST"));
  EXPECT_EQ(memory.backoff["LOCALHOST"].failures, 1u);
  // Now is exactly retry_at, which already counts as due: the host is asked again, and its second
  // failure doubles the delay to 120 s.
  now_ += 60s;
  pass_with(ScriptedHosts::Mode::Fail, memory);
  EXPECT_EQ(memory.backoff["LOCALHOST"].retry_at, now_ + 120s);

  // A busy answer leaves the back-off as it is; a host that left the
  // catalogue loses it.
  now_ += 120s;
  pass_with(ScriptedHosts::Mode::Busy, memory);
  EXPECT_EQ(memory.backoff["LOCALHOST"].failures, 2u);
  memory.backoff["gone"] = {};
  memory.baselines["gone"] = {};
  pass_with(ScriptedHosts::Mode::Busy, memory);
  EXPECT_FALSE(memory.backoff.contains("gone"));
  EXPECT_FALSE(memory.baselines.contains("gone"));
}

TEST_F(SamplerPass, AStepOutlivingItsTimeoutFailsTheHost) {
  auto hosts = std::make_shared<ScriptedHosts>(ScriptedHosts::Mode::Hang);
  SamplerDeps deps{.hosts = hosts, .db = db_, .data_dir = dir_.path()};
  deps.config.step_timeout = 100ms;
  CpuBaselineMap baselines;
  try {
    // Called directly rather than through a pass, so that the error reaches the test with the name
    // of the step and its limit.
    testing::run_async(sample_and_check_thresholds(deps, host_resolver::LocalTarget{}, baselines));
    ADD_FAILURE() << "no time-out";
  } catch (const HostSampleError& e) {
    EXPECT_STREQ(e.what(), "resolve timed out after 100ms");
  }
}

}  // namespace
}  // namespace tidewharf::core::time_series
