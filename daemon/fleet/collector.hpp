#pragma once

// The daemon's host collector: resolves a host the way background work
// does (the engine of the program's WSL2 distro is looked up, never
// started) while holding the observation broker's guard for the host, then
// samples the engine into one snapshot.

#include <boost/asio/awaitable.hpp>

#include "core/container/all_stats.hpp"
#include "core/fleet/round_stream.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon::fleet {

// The engine work of one collection: "/version", every container, the host
// statistics (running containers, their samples, the memory total) and
// "/system/df", in that order. A failed listing or disk usage is
// Unreachable other with the step's label; a failed "/version" only makes
// the kind "unknown".
boost::asio::awaitable<core::fleet::CollectResult> collect_host_snapshot(core::container::ResolvedEngine engine,
                                                                          core::fleet::HostId host_id);

// A resolution failure as the round reports it.
core::fleet::CollectorError collector_error_from_host_error(const core::host_resolver::HostResolveError& e);

class DaemonHostCollector final : public core::fleet::HostCollector {
 public:
  explicit DaemonHostCollector(DaemonContext daemon) : daemon_(std::move(daemon)) {}
  boost::asio::awaitable<core::fleet::CollectResult> collect(core::fleet::HostId host_id) override;

 private:
  DaemonContext daemon_;
};

}  // namespace tidewharf::daemon::fleet
