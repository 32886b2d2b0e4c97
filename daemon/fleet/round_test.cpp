/*
 * Runs fleet rounds over a collector and a trust gate that answer at once, passes their frames
 * through the projection writer, and checks both what reaches the caller and what lands in the
 * database. The first round works on a migrated database; the later ones share the same worker
 * after its table is dropped and then after it is stopped, so the order of the steps matters.
 */
#include "daemon/fleet/round.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "core/fleet/projection.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::daemon::fleet {
namespace {

namespace asio = boost::asio;
using namespace core::fleet;

// Answers each host at once: a snapshot, or refused for names starting "x".
class InstantCollector final : public HostCollector {
 public:
  asio::awaitable<CollectResult> collect(HostId host_id) override {
    // The refusal is returned as a value, not thrown, so it reaches the round as a host's ordinary
    // outcome.
    if (host_id.value.starts_with("x")) {
      co_return CollectorError{.kind = CollectorError::Kind::Unreachable,
                               .reason = UnreachableReason::ConnectionRefused,
                               .message = "refused"};
    }
    HostSnapshot s;
    s.host_id = host_id;
    // A fixed time keeps the snapshot independent of the clock.
    s.sampled_at = UtcTime(std::chrono::seconds(1'700'000'000));
    co_return s;
  }
};

class TrustAll final : public HostTrustGate {
 public:
  HostKeyTrust evaluate_host_trust(const HostId&) override { return HostKeyTrust::Pinned; }
};

// Drains one whole round and returns its frames in the order they came. The coroutine captures
// hosts and db by reference, which holds because run_async hands back the finished vector before
// this function returns.
std::vector<RoundFrame> run_projected(const DbHandle& db, std::vector<HostId> hosts) {
  return testing::run_async([&]() -> asio::awaitable<std::vector<RoundFrame>> {
    auto round = new_fleet_round(1, std::move(hosts), {std::make_shared<InstantCollector>(), std::make_shared<TrustAll>()});
    ProjectedRound projected = run_fleet_round(std::move(round.frames), db);
    std::vector<RoundFrame> frames;
    while (auto r = co_await projected.next()) frames.push_back(std::move(r->item()));
    co_return frames;
  }());
}

TEST(FleetProjectionWriter, OnlyOkOutcomesAreKeptAndFailedWritesHoldNothingBack) {
  testing::TempDir dir("tw-proj");
  core::db::run_db_migrations(dir / "tidewharf.db");
  auto db = std::make_shared<core::db::DbWorker>(dir / "tidewharf.db");
  const auto frames = run_projected(db, {{"a"}, {"x-refused"}, {"b"}});
  // Five frames: the start, one for each of the three hosts, and the completion. The refused host
  // has a frame but no row below.
  EXPECT_EQ(frames.size(), 5u);
  const auto rows = db->run_blocking([](SQLite::Database& c) { return scan_fleet_projection(c); });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].snapshot.host_id.value, "a");
  EXPECT_EQ(rows[1].snapshot.host_id.value, "b");

  // Without the table every write fails; every frame still comes, in order.
  db->run_blocking([](SQLite::Database& c) { c.exec("DROP TABLE fleet_host_projection"); });
  const auto again = run_projected(db, {{"a"}, {"b"}});
  // Four frames: the start, two hosts and the completion.
  ASSERT_EQ(again.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<RoundStarted>(again.front().value));
  EXPECT_TRUE(std::holds_alternative<RoundCompleted>(again.back().value));

  // A stopped worker: the same.
  db->stop();
  EXPECT_EQ(run_projected(db, {{"a"}}).size(), 3u);
}

}  // namespace
}  // namespace tidewharf::daemon::fleet
