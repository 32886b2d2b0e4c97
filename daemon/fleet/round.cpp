/*
 * Starts a fleet round and stores its good snapshots while the frames stream out. Starting reads
 * the observed hosts on the database worker, builds the collector and the trust gate, takes the
 * next epoch and hands the wrapped frames to the stream runner. The runner then pulls frames one
 * at a time through the wrapper, which waits for the projection write before it passes an ok
 * result on.
 */
#include "daemon/fleet/round.hpp"

#include <SQLiteCpp/Database.h>

#include "core/db/worker.hpp"
#include "core/fleet/catalog.hpp"
#include "core/fleet/projection.hpp"
#include "core/rpc/dispatch_error.hpp"
#include "core/streaming/runner.hpp"
#include "daemon/fleet/collector.hpp"
#include "daemon/fleet/gate.hpp"
#include "platform/logging.hpp"

namespace tidewharf::daemon::fleet {
namespace {

namespace asio = boost::asio;
using core::fleet::RoundFrame;
using FrameResult = core::streaming::StreamResult<RoundFrame, core::error::CoreApiError>;

void warn_projection(const char* what, const std::string& host_id, const std::exception& e) {
  platform::module_logger("tidewharf_daemon::fleet::round")->warn("{}; host_id={} error={}", what, host_id, e.what());
}

}  // namespace

asio::awaitable<std::optional<FrameResult>> ProjectedRound::next() {
  std::optional<RoundFrame> frame = co_await frames_.next();
  if (!frame) co_return std::nullopt;
  // Both pointers look into the frame, so it must stay in place until the final move.
  const auto* result = std::get_if<core::fleet::RoundHostResult>(&frame->value);
  const auto* ok = result ? std::get_if<core::fleet::OutcomeOk>(&result->outcome.value) : nullptr;
  if (ok) {
    const std::string host_id = ok->snapshot.host_id.value;
    try {
      // A missing database handle takes the same path as a failed worker: one warning, and the
      // frame still goes out.
      if (!db_) throw core::db::DbWorkerError();
      // The closure owns a copy of the snapshot, because the write runs on the database worker
      // while the frame keeps its own for the stream.
      auto op = db_->run([snapshot = ok->snapshot](SQLite::Database& db) {
        return core::fleet::write_fleet_projection_row(db, snapshot);
      });
      // Awaited before the frame is returned, so a client that sees an ok result can already find
      // its row, unless the write failed.
      co_await std::move(op);
    } catch (const core::fleet::ProjectionError& e) {
      warn_projection("fleet projection write failed", host_id, e);
    } catch (const core::db::DbWorkerError& e) {
      warn_projection("fleet projection db worker failed", host_id, e);
    }
  }
  co_return FrameResult::ok(std::move(*frame));
}

ProjectedRound run_fleet_round(core::fleet::FleetRoundStream frames, DbHandle db) {
  return ProjectedRound(std::move(frames), std::move(db));
}

core::fleet::FleetRoundDeps build_fleet_round_deps(const DaemonContext& daemon) {
  // The collector gets its own clone of the context, so it does not depend on the lifetime of the
  // caller's reference.
  return {std::make_shared<DaemonHostCollector>(clone_daemon_context(daemon)),
          std::make_shared<DbHostTrustGate>(daemon.data_dir() / "tidewharf.db")};
}

asio::awaitable<std::vector<core::fleet::HostId>> list_in_scope_hosts(const DaemonContext& daemon) {
  try {
    if (!daemon.db()) throw core::db::DbWorkerError();
    auto op = daemon.db()->run([](SQLite::Database& db) {
      std::vector<core::fleet::HostId> ids;
      for (auto& row : core::fleet::query_fleet_host_catalog(db)) {
        // Hosts switched off in the catalogue are dropped here, so the round does not announce or
        // count them.
        if (row.observed) ids.push_back(core::fleet::HostId{std::move(row.host_id)});
      }
      return ids;
    });
    auto hosts = co_await std::move(op);
    co_return hosts;
  } catch (const core::fleet::FleetCatalogError& e) {
    throw core::rpc::RpcDispatchError::other(std::string("fleet catalog: ") + e.what());
  } catch (const core::db::DbWorkerError& e) {
    throw core::rpc::RpcDispatchError::other(std::string("fleet catalog db worker: ") + e.what());
  }
}

asio::awaitable<core::rpc::HttpResponse> start_fleet_round(StreamStart& start) {
  // Listed before the epoch is taken, so a failed catalogue read uses up no number and throws
  // while no response has begun.
  std::vector<core::fleet::HostId> hosts = co_await list_in_scope_hosts(start.daemon);
  core::fleet::FleetRoundDeps deps = build_fleet_round_deps(start.daemon);
  // fetch_add returns the value before the addition, hence the + 1: a counter at 0 gives epoch 1,
  // and rounds started together get different epochs.
  const std::uint64_t epoch = start.daemon.shared().fleet_round_epoch.fetch_add(1) + 1;
  auto round = core::fleet::new_fleet_round(epoch, std::move(hosts), std::move(deps));
  // The stop receiver is moved out of the start, so one start can serve only one round.
  auto events = core::streaming::run_stream_task(
      start.executor, run_fleet_round(std::move(round.frames), start.daemon.db()), {}, std::move(start.stop.receiver));
  co_return start.respond(std::move(events));
}

}  // namespace tidewharf::daemon::fleet
