/*
 * Renders fleet records as text by handing each to json::debug_text, so these functions add no
 * format of their own.
 */
#include "core/fleet/frame_text.hpp"

#include "json/debug_text.hpp"

namespace tidewharf::core::fleet {

std::string round_frame_text(const RoundFrame& frame) { return json::debug_text(frame); }

std::string outcome_text(const HostObservationOutcome& outcome) { return json::debug_text(outcome); }

std::string snapshot_text(const HostSnapshot& snapshot) { return json::debug_text(snapshot); }

}  // namespace tidewharf::core::fleet
