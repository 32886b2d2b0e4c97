#pragma once

// The frames of one fleet sampling round: started, one hostResult per host
// in completion order, completed.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/fleet/snapshot.hpp"
#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/record_newtype.hpp"

namespace tidewharf::core::fleet {

// Opaque; compared for equality only.
struct RoundId {
  std::string value;
  friend bool operator==(const RoundId&, const RoundId&) = default;
};

// Grows from round to round; a frame of a lower epoch is stale.
struct RoundEpoch {
  std::uint64_t value = 0;
  friend auto operator<=>(const RoundEpoch&, const RoundEpoch&) = default;
};

struct RoundIdentity {
  RoundId round_id;
  RoundEpoch epoch;
  friend bool operator==(const RoundIdentity&, const RoundIdentity&) = default;
};

// checked + failed + unchecked == total once the round is complete.
struct RoundCoverage {
  std::uint32_t total = 0;
  std::uint32_t checked = 0;
  std::uint32_t failed = 0;
  std::uint32_t unchecked = 0;

  bool fully_checked() const { return checked == total; }
  friend bool operator==(const RoundCoverage&, const RoundCoverage&) = default;
};

struct RoundStarted {
  RoundIdentity round;
  std::vector<HostId> hosts;
  friend bool operator==(const RoundStarted&, const RoundStarted&) = default;
};
struct RoundHostResult {
  RoundIdentity round;
  HostId host_id;
  HostObservationOutcome outcome;
  friend bool operator==(const RoundHostResult&, const RoundHostResult&) = default;
};
struct RoundCompleted {
  RoundIdentity round;
  RoundCoverage coverage;
  friend bool operator==(const RoundCompleted&, const RoundCompleted&) = default;
};

// One frame of a round, tagged by "type".
struct RoundFrame {
  std::variant<RoundStarted, RoundHostResult, RoundCompleted> value;
  friend bool operator==(const RoundFrame&, const RoundFrame&) = default;
};

}  // namespace tidewharf::core::fleet

namespace tidewharf::json {

template <>
inline constexpr auto newtype<core::fleet::RoundId> =
    newtype_def<core::fleet::RoundId>("RoundId", &core::fleet::RoundId::value);
template <>
inline constexpr auto newtype<core::fleet::RoundEpoch> =
    newtype_def<core::fleet::RoundEpoch>("RoundEpoch", &core::fleet::RoundEpoch::value);

template <>
inline constexpr auto record<core::fleet::RoundIdentity> = record_def<core::fleet::RoundIdentity>(
    "RoundIdentity", field("roundId", &core::fleet::RoundIdentity::round_id),
    field("epoch", &core::fleet::RoundIdentity::epoch));

template <>
inline constexpr auto record<core::fleet::RoundCoverage> = record_def<core::fleet::RoundCoverage>(
    "RoundCoverage", field("total", &core::fleet::RoundCoverage::total),
    field("checked", &core::fleet::RoundCoverage::checked), field("failed", &core::fleet::RoundCoverage::failed),
    field("unchecked", &core::fleet::RoundCoverage::unchecked));

template <>
inline constexpr auto record<core::fleet::RoundStarted> = record_def<core::fleet::RoundStarted>(
    "Started", field("round", &core::fleet::RoundStarted::round), field("hosts", &core::fleet::RoundStarted::hosts));
template <>
inline constexpr auto record<core::fleet::RoundHostResult> = record_def<core::fleet::RoundHostResult>(
    "HostResult", field("round", &core::fleet::RoundHostResult::round),
    field("hostId", &core::fleet::RoundHostResult::host_id), field("outcome", &core::fleet::RoundHostResult::outcome));
template <>
inline constexpr auto record<core::fleet::RoundCompleted> = record_def<core::fleet::RoundCompleted>(
    "Completed", field("round", &core::fleet::RoundCompleted::round),
    field("coverage", &core::fleet::RoundCompleted::coverage));

template <>
inline constexpr auto enumeration<core::fleet::RoundFrame> = internally_tagged(
    "RoundFrame", "type", &core::fleet::RoundFrame::value, "started", "hostResult", "completed");

}  // namespace tidewharf::json
