#pragma once

// The daemon's side of a fleet round: the in-scope hosts from the fleet
// catalogue (on the database worker), the round's collaborators, its epoch
// from the daemon context, and the projection writer that keeps each
// successful snapshot before its frame goes on.

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/fleet/round_stream.hpp"
#include "core/rpc/router.hpp"
#include "core/streaming/stream_event.hpp"
#include "daemon/context.hpp"
#include "daemon/stream_start.hpp"

namespace tidewharf::daemon::fleet {

// The round's frames, unchanged and in order; an ok outcome's snapshot is
// written to the projection first. A failed write is logged and never
// holds back or alters a frame. A producer of the streaming runner.
class ProjectedRound {
 public:
  ProjectedRound(core::fleet::FleetRoundStream frames, DbHandle db) : frames_(std::move(frames)), db_(std::move(db)) {}
  boost::asio::awaitable<std::optional<core::streaming::StreamResult<core::fleet::RoundFrame, core::error::CoreApiError>>>
  next();

 private:
  core::fleet::FleetRoundStream frames_;
  DbHandle db_;
};

ProjectedRound run_fleet_round(core::fleet::FleetRoundStream frames, DbHandle db);

// The collector over a copy of the context and the gate over its database.
core::fleet::FleetRoundDeps build_fleet_round_deps(const DaemonContext& daemon);

// The in-scope hosts: the observed entries of the fleet catalogue, in its
// order. Throws RpcDispatchError Other "fleet catalog: ..." or "fleet
// catalog db worker: ...".
boost::asio::awaitable<std::vector<core::fleet::HostId>> list_in_scope_hosts(const DaemonContext& daemon);

// The answer of the fleet_round stream route: a new round (the next epoch)
// streamed as NDJSON. Throws RpcDispatchError before any frame.
boost::asio::awaitable<core::rpc::HttpResponse> start_fleet_round(StreamStart& start);

}  // namespace tidewharf::daemon::fleet
