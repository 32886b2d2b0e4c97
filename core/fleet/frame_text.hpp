#pragma once

// The diagnostic text of the fleet records, for errors shown to a person:
// a frame as Completed { round: RoundIdentity { round_id: RoundId("r"),
// epoch: RoundEpoch(3) }, coverage: RoundCoverage { total: 1, ... } }, an
// outcome as Timeout or Unreachable { reason: ConnectionRefused, message:
// "..." }.

#include <string>

#include "core/fleet/round.hpp"
#include "core/fleet/snapshot.hpp"

namespace tidewharf::core::fleet {

std::string round_frame_text(const RoundFrame& frame);
std::string outcome_text(const HostObservationOutcome& outcome);
std::string snapshot_text(const HostSnapshot& snapshot);

}  // namespace tidewharf::core::fleet
