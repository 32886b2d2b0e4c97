#pragma once

// One fleet sampling round as a lazy stream of frames: started (the whole
// in-scope set), one hostResult per host in completion order with at most a
// few hosts observed at once, completed (the coverage). Nothing is observed
// until the stream is first polled; dropping it cancels what is in flight.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/fleet/catalog.hpp"
#include "core/fleet/round.hpp"
#include "core/fleet/snapshot.hpp"

namespace tidewharf::core::fleet {

// Why one collection gave no snapshot.
struct CollectorError {
  enum class Kind { EngineStopped, HostKeyChanged, Unreachable };
  Kind kind = Kind::Unreachable;
  StoppedEngine engine = StoppedEngine::Colima;      // EngineStopped
  UnreachableReason reason = UnreachableReason::Other;  // Unreachable
  std::string message;                               // Unreachable
};
using CollectResult = std::variant<HostSnapshot, CollectorError>;

// Takes one snapshot of a host. Its waits must honour cancellation: a round
// whose budget ran out cancels the collection.
class HostCollector {
 public:
  virtual ~HostCollector() = default;
  virtual boost::asio::awaitable<CollectResult> collect(HostId host_id) = 0;
};

// Whether a host may be contacted without asking the user. Synchronous;
// throws host_resolver::HostResolveError.
class HostTrustGate {
 public:
  virtual ~HostTrustGate() = default;
  virtual HostKeyTrust evaluate_host_trust(const HostId& host_id) = 0;
};

struct FleetRoundDeps {
  std::shared_ptr<HostCollector> collector;
  std::shared_ptr<HostTrustGate> trust_gate;
};

struct FleetRoundConfig {
  std::size_t max_concurrent_hosts = 4;  // 0 counts as 1
  std::chrono::nanoseconds host_budget = std::chrono::seconds(10);
};

// Trust first (before the budget starts), then the collection under the
// budget: never fails, every host gets an outcome.
boost::asio::awaitable<std::pair<HostId, HostObservationOutcome>> observe_host_for_round(
    HostId host_id, FleetRoundDeps deps, std::chrono::nanoseconds budget);

class FleetRoundStream {
 public:
  struct State;
  explicit FleetRoundStream(std::shared_ptr<State> state);
  FleetRoundStream(FleetRoundStream&&) noexcept;
  FleetRoundStream& operator=(FleetRoundStream&&) noexcept;
  ~FleetRoundStream();

  // The next frame; none after completed. Call from one coroutine at a
  // time, always on the same executor.
  boost::asio::awaitable<std::optional<RoundFrame>> next();

 private:
  std::shared_ptr<State> state_;
};

struct NewFleetRound {
  RoundIdentity identity;
  FleetRoundStream frames;
};

// A fresh round id (random version 4 UUID); the hosts de-duplicated, first
// occurrences kept in order.
NewFleetRound new_fleet_round(std::uint64_t epoch, std::vector<HostId> hosts, FleetRoundDeps deps,
                              FleetRoundConfig config = {});

// The counter an outcome adds to.
void count_outcome(RoundCoverage& coverage, const HostObservationOutcome& outcome);

}  // namespace tidewharf::core::fleet
