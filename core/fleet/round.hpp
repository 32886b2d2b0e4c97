/*
 * Defines the values that describe a sampling round and, in the json namespace, the tables that
 * map them to JSON and its schema. The three frame structs share a RoundIdentity and become
 * alternatives of one variant in RoundFrame. The tables bind member names to fields by pointer,
 * and the variant names to alternatives by position, so a change to a struct has to be carried
 * into its table by hand. The macros at the end list the types whose templates round.cpp
 * instantiates.
 */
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
#include "json/record_instances.hpp"

namespace tidewharf::core::fleet {

// Opaque; compared for equality only.
struct RoundId {
  // new_fleet_round puts a random version 4 UUID here.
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
  // Set once at the start from the hosts left after duplicates are removed, and capped at the
  // largest u32.
  std::uint32_t total = 0;
  // Counts hosts with an ok outcome and also those whose engine is stopped, since they were
  // reached and gave an answer.
  std::uint32_t checked = 0;
  // Unreachable hosts and timeouts.
  std::uint32_t failed = 0;
  // Hosts with a missing or changed key, where the collector was not asked, and outcomes that say
  // not observed.
  std::uint32_t unchecked = 0;

  // True for a round without hosts, as 0 equals 0; with 3 hosts counted 1, 1, 1 it is false.
  bool fully_checked() const { return checked == total; }
  friend bool operator==(const RoundCoverage&, const RoundCoverage&) = default;
};

struct RoundStarted {
  RoundIdentity round;
  // In the order the hosts were given, which the results need not follow.
  std::vector<HostId> hosts;
  friend bool operator==(const RoundStarted&, const RoundStarted&) = default;
};
struct RoundHostResult {
  RoundIdentity round;
  // Equal to the host id inside an ok snapshot: round_stream.cpp turns a mismatch into an
  // unreachable outcome.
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
  // The order is part of the format, because a numeric tag selects an alternative by position: 0
  // started, 1 hostResult, 2 completed.
  std::variant<RoundStarted, RoundHostResult, RoundCompleted> value;
  friend bool operator==(const RoundFrame&, const RoundFrame&) = default;
};

}  // namespace tidewharf::core::fleet

namespace tidewharf::json {

// Written as a bare string, not as an object with a `value` member.
template <>
inline constexpr auto newtype<core::fleet::RoundId> =
    newtype_def<core::fleet::RoundId>("RoundId", &core::fleet::RoundId::value)
        .describe("Opaque unique identifier of one Sampling Round.");
template <>
inline constexpr auto newtype<core::fleet::RoundEpoch> =
    newtype_def<core::fleet::RoundEpoch>("RoundEpoch", &core::fleet::RoundEpoch::value)
        .describe("Monotonic ordering component of a round's identity. A frame whose epoch is lower than the "
                  "consumer's current epoch belongs to a superseded round and must be discarded.");

// The order of the fields here is the order in which they are written; reading accepts them in any
// order.
template <>
inline constexpr auto record<core::fleet::RoundIdentity> = record_def<core::fleet::RoundIdentity>(
    "RoundIdentity", field("roundId", &core::fleet::RoundIdentity::round_id),
    field("epoch", &core::fleet::RoundIdentity::epoch))
        .describe("What every frame carries: the unique `round_id` plus the monotonic epoch.");

template <>
inline constexpr auto record<core::fleet::RoundCoverage> = record_def<core::fleet::RoundCoverage>(
    "RoundCoverage", field("total", &core::fleet::RoundCoverage::total).describe("Number of in-scope Hosts this round."),
    field("checked", &core::fleet::RoundCoverage::checked), field("failed", &core::fleet::RoundCoverage::failed),
    field("unchecked", &core::fleet::RoundCoverage::unchecked))
        .describe("Round-complete accounting (D2). An unqualified \"All clear\" is permitted only when "
                  "[`RoundCoverage::fully_checked`] holds AND no checked Host derived an anomaly — untrusted, and "
                  "failed rows always force a quantified partial conclusion.");

template <>
inline constexpr auto record<core::fleet::RoundStarted> = record_def<core::fleet::RoundStarted>(
    "Started", field("round", &core::fleet::RoundStarted::round), field("hosts", &core::fleet::RoundStarted::hosts));
// When both hostId and outcome are missing, the error names hostId, the earlier field. The tag is
// not listed, as it belongs to RoundFrame.
template <>
inline constexpr auto record<core::fleet::RoundHostResult> = record_def<core::fleet::RoundHostResult>(
    "HostResult", field("round", &core::fleet::RoundHostResult::round),
    field("hostId", &core::fleet::RoundHostResult::host_id), field("outcome", &core::fleet::RoundHostResult::outcome));
template <>
inline constexpr auto record<core::fleet::RoundCompleted> = record_def<core::fleet::RoundCompleted>(
    "Completed", field("round", &core::fleet::RoundCompleted::round),
    field("coverage", &core::fleet::RoundCompleted::coverage));

// The names and the variant descriptions pair up with the alternatives by position, so a new frame
// kind needs an entry at the same place in all three lists.
template <>
inline constexpr auto enumeration<core::fleet::RoundFrame> = internally_tagged(
    "RoundFrame", "type", &core::fleet::RoundFrame::value, "started", "hostResult", "completed")
        .describe("Progressive frames of one Sampling Round. Every frame carries the round's identity (epoch "
                  "isolation); results arrive in completion order.")
        .describe_variants("The round began; `hosts` is the full in-scope set (deduplicated), so a consumer can "
                           "account for coverage before any result lands.",
                           "One Host finished (in completion order, not input order).",
                           "Every in-scope Host produced exactly one outcome; `coverage` is the proof (D2: \"N of M "
                           "Hosts checked\").");

// Compiled once, in round.cpp.
#define TIDEWHARF_CORE_FLEET_ROUND_RECORDS(X) \
  X(core::fleet::RoundIdentity) \
  X(core::fleet::RoundCoverage) \
  X(core::fleet::RoundStarted) \
  X(core::fleet::RoundHostResult) \
  X(core::fleet::RoundCompleted)
#define TIDEWHARF_CORE_FLEET_ROUND_VARIANTS(X) \
  X(core::fleet::RoundFrame)
// The lists are expanded here to declare the templates extern and in round.cpp to instantiate
// them, so a type added to a list gets both.
TIDEWHARF_CORE_FLEET_ROUND_RECORDS(TIDEWHARF_EXTERN_RECORD)
TIDEWHARF_CORE_FLEET_ROUND_VARIANTS(TIDEWHARF_EXTERN_VARIANT)

}  // namespace tidewharf::json
