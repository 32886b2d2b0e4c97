/*
 * Plays whole fleet rounds against a scripted collector and a scripted trust gate, then checks the
 * frames, the final counts and the calls the fakes saw. A test fills the scripts first; Round::run
 * drains the stream and hands back its frames. The fakes are held by shared pointers, so their
 * counters can still be read after the round is gone. The last test drives its own io_context
 * instead, because it must destroy the stream halfway and then let the loop run on.
 */
#include "core/fleet/round_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <map>
#include <set>

#include "core/host_resolver/host_resolve_error.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::fleet {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// What the fake collector does for a host: wait, then answer.
struct Script {
  std::chrono::milliseconds delay{0};
  std::optional<CollectResult> answer;  // none: a snapshot of the host itself
};

// A collection counts as in flight from the call until its wait ends, by time or by cancellation.
class FakeCollector final : public HostCollector {
 public:
  std::map<std::string, Script> scripts;
  std::vector<std::string> called;
  int in_flight = 0, max_in_flight = 0, cancelled = 0;

  asio::awaitable<CollectResult> collect(HostId host_id) override {
    called.push_back(host_id.value);
    // Raised before the first suspension, so hosts that wait at the same time are all in the count
    // when the peak is taken.
    max_in_flight = std::max(max_in_flight, ++in_flight);
    // A host without a script gets a default one from operator[]: no delay, and a snapshot of
    // itself.
    const Script script = scripts[host_id.value];
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer wait(executor, script.delay);
    try {
      co_await wait.async_wait(asio::use_awaitable);
    } catch (const boost::system::system_error&) {
      // A cancelled wait throws. The count must fall on this way out too, and the error is passed
      // on so that the caller sees the cancellation.
      --in_flight;
      ++cancelled;
      throw;
    }
    --in_flight;
    if (script.answer) co_return *script.answer;
    HostSnapshot s;
    // The snapshot must name the host that was asked for; the round turns one that names another
    // host into an unreachable outcome.
    s.host_id = host_id;
    co_return s;
  }
};

class FakeGate final : public HostTrustGate {
 public:
  // A host that is not in the map at all counts as pinned, so tests list only the exceptions.
  std::map<std::string, std::optional<HostKeyTrust>> trust;  // none: the gate fails
  HostKeyTrust evaluate_host_trust(const HostId& host_id) override {
    auto it = trust.find(host_id.value);
    if (it == trust.end()) return HostKeyTrust::Pinned;
    if (!it->second) throw host_resolver::HostResolveError::db("host " + host_id.value + " not found in the host catalog");
    return *it->second;
  }
};

// Each Round has fresh fakes, so counts do not carry over between tests. Change the config and the
// scripts before calling run.
struct Round {
  std::shared_ptr<FakeCollector> collector = std::make_shared<FakeCollector>();
  std::shared_ptr<FakeGate> gate = std::make_shared<FakeGate>();
  FleetRoundConfig config{.max_concurrent_hosts = 4, .host_budget = 2s};

  std::vector<RoundFrame> run(std::vector<std::string> hosts, std::uint64_t epoch = 7) {
    std::vector<HostId> ids;
    for (auto& h : hosts) ids.push_back(HostId{h});
    // The round lives inside the loop's run: its channel belongs to the loop.
    return testing::run_async([&]() -> asio::awaitable<std::vector<RoundFrame>> {
      auto round = new_fleet_round(epoch, std::move(ids), {collector, gate}, config);
      std::vector<RoundFrame> frames;
      while (auto frame = co_await round.frames.next()) frames.push_back(std::move(*frame));
      co_return frames;
    }());
  }
};

// The outcome of each host as its wire name. A second result for one host would overwrite the
// first here, so the coverage total has to show duplicates.
std::map<std::string, std::string> kinds_by_host(const std::vector<RoundFrame>& frames) {
  // Indexed by the variant's position, so the order must match HostObservationOutcome::value. The
  // last four alternatives share one type and differ in nothing but that position.
  static const char* names[] = {"ok", "engine-stopped", "unreachable", "timeout", "trust-required", "host-key-changed",
                                "not-observed"};
  std::map<std::string, std::string> out;
  for (const auto& f : frames) {
    if (auto* r = std::get_if<RoundHostResult>(&f.value)) out[r->host_id.value] = names[r->outcome.value.index()];
  }
  return out;
}

TEST(FleetRound, FramesCarryOneIdentityAndEveryHostOnce) {
  Round r;
  const auto frames = r.run({"LOCALHOST", "a", "LOCALHOST", "b"});
  // The repeated LOCALHOST is dropped, which leaves 3 hosts: started, 3 results and completed make
  // 5 frames.
  ASSERT_EQ(frames.size(), 5u);
  const auto& started = std::get<RoundStarted>(frames.front().value);
  EXPECT_EQ(started.hosts, (std::vector<HostId>{{"LOCALHOST"}, {"a"}, {"b"}}));
  EXPECT_EQ(started.round.epoch.value, 7u);
  EXPECT_EQ(started.round.round_id.value.size(), 36u);
  // In the 8-4-4-4-12 text form of a UUID, index 14 is the first digit of the third group, which
  // holds the version.
  EXPECT_EQ(started.round.round_id.value[14], '4');
  const auto& completed = std::get<RoundCompleted>(frames.back().value);
  EXPECT_EQ(completed.round, started.round);
  EXPECT_EQ(completed.coverage, (RoundCoverage{3, 3, 0, 0}));
  // Three different names here and three calls below: together they show that no host was
  // collected twice.
  EXPECT_EQ(std::set<std::string>(r.collector->called.begin(), r.collector->called.end()).size(), 3u);
  EXPECT_EQ(r.collector->called.size(), 3u);

  // No hosts: started with an empty list, then completed with zeros.
  const auto empty = Round().run({});
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_TRUE(std::get<RoundStarted>(empty[0].value).hosts.empty());
  EXPECT_EQ(std::get<RoundCompleted>(empty[1].value).coverage, RoundCoverage{});
}

TEST(FleetRound, AtMostFourInFlightAndCompletionOrder) {
  Round r;
  // h1 to h3 end after about 30 ms and free their places for h4 and h5, which end at about 60 ms,
  // long before h0.
  for (int i = 0; i < 6; ++i) r.collector->scripts["h" + std::to_string(i)] = {.delay = 30ms};
  r.collector->scripts["h0"].delay = 300ms;  // the first listed finishes last
  const auto frames = r.run({"h0", "h1", "h2", "h3", "h4", "h5"});
  EXPECT_EQ(r.collector->max_in_flight, 4);
  ASSERT_EQ(frames.size(), 8u);
  // Frame 0 is started and frames 1 to 6 are the results, so index 6 is the last host to finish.
  EXPECT_EQ(std::get<RoundHostResult>(frames[6].value).host_id.value, "h0");
}

TEST(FleetRound, OutcomesAndTheirCounters) {
  Round r;
  r.config.host_budget = 100ms;
  HostSnapshot other;
  other.host_id = HostId{"someone-else"};
  // The three hosts stopped at the gate have no script: if the collector were asked, they would
  // come out as ok and the test would fail.
  r.collector->scripts = {
      {"slow", {.delay = 10s}},
      {"wrong", {.answer = CollectResult{other}}},
      {"stopped", {.answer = CollectResult{CollectorError{.kind = CollectorError::Kind::EngineStopped,
                                                          .engine = StoppedEngine::Wsl2}}}},
      {"refused", {.answer = CollectResult{CollectorError{.kind = CollectorError::Kind::Unreachable,
                                                          .reason = UnreachableReason::ConnectionRefused,
                                                          .message = "connect: refused"}}}},
      {"rekeyed", {.answer = CollectResult{CollectorError{.kind = CollectorError::Kind::HostKeyChanged}}}},
  };
  r.gate->trust = {{"broken-gate", std::nullopt},
                   {"untrusted", HostKeyTrust::Missing},
                   {"changed", HostKeyTrust::Changed}};
  const auto frames = r.run({"ok", "slow", "wrong", "stopped", "refused", "rekeyed", "broken-gate", "untrusted",
                             "changed"});
  EXPECT_EQ(kinds_by_host(frames), (std::map<std::string, std::string>{{"ok", "ok"},
                                                                       {"slow", "timeout"},
                                                                       {"wrong", "unreachable"},
                                                                       {"stopped", "engine-stopped"},
                                                                       {"refused", "unreachable"},
                                                                       {"rekeyed", "host-key-changed"},
                                                                       {"broken-gate", "trust-required"},
                                                                       {"untrusted", "trust-required"},
                                                                       {"changed", "host-key-changed"}}));
  // Checked: ok and stopped. Failed: slow, wrong and refused. Unchecked: rekeyed, broken-gate,
  // untrusted and changed. 2 + 3 + 4 gives the total of 9.
  EXPECT_EQ(std::get<RoundCompleted>(frames.back().value).coverage, (RoundCoverage{9, 2, 3, 4}));
  // The gate decides before the collector is ever asked.
  for (const char* gated : {"broken-gate", "untrusted", "changed"}) {
    EXPECT_EQ(std::count(r.collector->called.begin(), r.collector->called.end(), gated), 0) << gated;
  }
  EXPECT_EQ(r.collector->cancelled, 1);  // the slow one, at its budget
  for (const auto& f : frames) {
    auto* result = std::get_if<RoundHostResult>(&f.value);
    if (!result || result->host_id.value != "wrong") continue;
    EXPECT_EQ(std::get<OutcomeUnreachable>(result->outcome.value).message,
              "internal error: collector violated the snapshot contract by returning a snapshot for someone-else "
              "while observing wrong");
  }
}

TEST(FleetRound, DroppedRoundCancelsWhatIsInFlight) {
  asio::io_context io;
  auto collector = std::make_shared<FakeCollector>();
  collector->scripts = {{"fast", {.delay = 0ms}}, {"slow1", {.delay = 10s}}, {"slow2", {.delay = 10s}}};
  std::vector<RoundFrame> frames;
  {
    auto round = new_fleet_round(1, {{"fast"}, {"slow1"}, {"slow2"}}, {collector, std::make_shared<FakeGate>()});
    // Takes two frames, started and the result of fast, and then ends, so the coroutine no longer
    // refers to the round when the block closes.
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      for (int i = 0; i < 2; ++i) frames.push_back(*co_await round.frames.next());
    }, asio::detached);
    io.run_for(200ms);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(collector->in_flight, 2);
  }
  io.restart();
  // The cancelled waits end as handlers on the loop, so it has to run again before the counters
  // can change.
  io.run_for(200ms);
  EXPECT_EQ(collector->in_flight, 0);
  // Both collections saw the error themselves; destroying their coroutines without resuming them
  // would have left this at 0.
  EXPECT_EQ(collector->cancelled, 2);
}

}  // namespace
}  // namespace tidewharf::core::fleet
