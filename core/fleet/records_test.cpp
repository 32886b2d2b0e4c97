// The fleet records as the desktop program reads, writes and shows them:
// host rows, cached snapshots, round frames and outcomes.

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fleet/frame_text.hpp"
#include "core/fleet/round.hpp"
#include "core/fleet/snapshot.hpp"
#include "ipc_types/cached_snapshot.hpp"
#include "ipc_types/fleet.hpp"
#include "json/error.hpp"
#include "json/record.hpp"

namespace tidewharf::core::fleet {
namespace {

using ::testing::HasSubstr;
using Cached = ipc::CachedHostSnapshot<HostSnapshot>;

// An outcome without content: 3 timeout, 4 trust-required, 5 host-key-changed.
template <std::size_t I>
HostObservationOutcome bare_outcome() {
  // The number is a position in the outcome variant, so reordering the alternatives there silently
  // changes which outcome this builds.
  HostObservationOutcome outcome;
  outcome.value.template emplace<I>();
  return outcome;
}

// The error of reading `text` as T, or "read" when it read.
template <class T>
std::string read_error(const std::string& text) {
  // The value read is thrown away, since only success or the message matters. An exception of
  // another type is not caught and fails the test that called this.
  try {
    json::read_text<T>(text);
  } catch (const json::Error& e) {
    return e.what();
  }
  // The same word stands in the error column of the tables, so accepted and rejected inputs go
  // through one loop.
  return "read";
}

// The valid snapshot that the cases start from. It sits on the edges on purpose: the largest u32
// as schema version, a time with an offset, no images, one resource out of five, a whole number
// for a percentage, and a nested member that the record does not have.
const std::string kSnapshot =
    R"({"schemaVersion":4294967295,"hostId":"h1","engineKind":"podman","sampledAt":"2024-05-01T12:00:00+02:00",)"
    R"("containers":{"running":1,"total":2,"unhealthy":0},"resources":{"cpuPercent":12},"extra":[1,{"a":null}]})";

// Makes a variant of kSnapshot that differs in one place, so a failing case points at that place.
std::string snapshot_with(const std::string& from, const std::string& to) {
  std::string text = kSnapshot;
  // Replaces the first occurrence only. `from` has to occur in kSnapshot: otherwise find gives
  // npos and replace throws std::out_of_range, which ends the test instead of quietly testing the
  // unchanged text.
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Runs two tables of JSON texts through read_error, first host lists and then cached snapshot
// lists, and afterwards checks the values of chosen accepted texts. The error column holds just a
// part of the message, so the position or context around it may change freely.
TEST(FleetRecords, HostRowsAndCachedSnapshotsAsTheDesktopReadsThem) {
  // Later lines pick accepted texts by index, so a new case belongs after those or the indices
  // must move too. Whitespace may follow the array, but in `[] x` the x is the fourth character,
  // hence column 4. In the last case the first element is valid and the second repeats a member,
  // and the whole list is refused.
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // "read" when the list reads
  } hosts[] = {
      {"empty list", "[] \n", "read"},
      {"trust absent, null and extra members",
       R"([{"hostId":"LOCALHOST","displayName":"Here","observed":true,"more":{"x":[1]}},)"
       R"({"hostId":"h2","displayName":"Pi","observed":false,"trust":null}])",
       "read"},
      {"trust in capitals", R"([{"hostId":"h","displayName":"d","observed":true,"trust":"Pinned"}])",
       "unknown variant `Pinned`, expected one of `pinned`, `missing`, `changed`"},
      {"no observed", R"([{"hostId":"h","displayName":"d"}])", "missing field `observed`"},
      {"observed as a number", R"([{"hostId":"h","displayName":"d","observed":1}])", "expected a boolean"},
      {"text after the array", R"([] x)", "line 1 column 4"},
      {"one bad element fails the list",
       R"([{"hostId":"h","displayName":"d","observed":true},{"hostId":"h","displayName":"d","observed":true,"observed":false}])",
       "duplicate field `observed`"},
  };
  for (const auto& c : hosts) EXPECT_THAT(read_error<std::vector<ipc::FleetHost>>(c.text), HasSubstr(c.error)) << c.name;
  const auto rows = json::read_text<std::vector<ipc::FleetHost>>(hosts[1].text);
  // A missing trust and an explicit null both come out as nullopt, and the unknown member `more`
  // leaves no trace.
  EXPECT_EQ(rows, (std::vector<ipc::FleetHost>{{"LOCALHOST", "Here", true, std::nullopt}, {"h2", "Pi", false, std::nullopt}}));

  // Each text wraps the fixture, mostly with one edit. Resources as a whole must be present
  // although the values inside may be absent, while counts need all their members. The outer
  // hostId of 7 is ignored because the cached record has no such field. The schema version goes
  // from 4294967295, the last u32, to 4294967296, the first number that no longer fits.
  Case snapshots[] = {
      {"extra members and an empty-ish resources", "[{\"snapshot\":" + kSnapshot + ",\"hostId\":7}]", "read"},
      {"images zero", "[{\"snapshot\":" + snapshot_with("\"resources\"", "\"images\":0,\"resources\"") + "}]", "read"},
      {"no resources", "[{\"snapshot\":" + snapshot_with(R"(,"resources":{"cpuPercent":12})", "") + "}]",
       "missing field `resources`"},
      {"counts without unhealthy", "[{\"snapshot\":" + snapshot_with(R"(,"unhealthy":0)", "") + "}]",
       "missing field `unhealthy`"},
      {"negative bytes", "[{\"snapshot\":" + snapshot_with(R"("cpuPercent":12)", R"("memUsedBytes":-1)") + "}]",
       "invalid value: integer `-1`, expected u64"},
      {"unknown engine", "[{\"snapshot\":" + snapshot_with("podman", "compatible") + "}]",
       "unknown variant `compatible`, expected one of `docker`, `podman`, `apple`, `unknown`"},
      {"time without an offset", "[{\"snapshot\":" + snapshot_with("+02:00", "") + "}]", "2024-05-01T12:00:00"},
      {"schema version too large", "[{\"snapshot\":" + snapshot_with("4294967295", "4294967296") + "}]",
       "invalid value: integer `4294967296`, expected u32"},
      {"no snapshot", R"([{"snap":{}}])", "missing field `snapshot`"},
  };
  for (const auto& c : snapshots) EXPECT_THAT(read_error<std::vector<Cached>>(c.text), HasSubstr(c.error)) << c.name;

  // Index 1 is the case with images set to zero.
  const auto cached = json::read_text<std::vector<Cached>>(snapshots[1].text);
  // Stops the test here on a wrong size, because the next line indexes the first element.
  ASSERT_EQ(cached.size(), 1u);
  const HostSnapshot& s = cached[0].snapshot;
  EXPECT_EQ(s.schema_version, 4294967295u);
  // Zero images is a real count and must stay distinct from an absent one, which the last check of
  // this test reads as nullopt.
  EXPECT_EQ(s.images, 0u);
  // The text holds the integer 12, which a floating-point field accepts.
  EXPECT_EQ(s.resources.cpu_percent, 12.0);
  EXPECT_EQ(s.resources.mem_used_bytes, std::nullopt);
  // Two hours ahead of UTC: the instant two hours earlier.
  EXPECT_EQ(s.sampled_at, UtcTime{std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{10}});
  EXPECT_EQ(json::read_text<std::vector<Cached>>(snapshots[0].text)[0].snapshot.images, std::nullopt);
}

// Reads frames whose members come in awkward orders, then writes them back and compares the exact
// text, so a change in the order of the fields in a record definition fails here.
TEST(FleetRecords, FramesAndOutcomesReadFromAnyMemberOrderAndWriteTagFirst) {
  // Epoch stands before roundId, the reverse of the written order, and holds the largest u64, so a
  // detour through a double or a signed integer would show up as a changed number.
  const std::string round = R"("round":{"epoch":18446744073709551615,"roundId":"r1"})";
  // The tag may be a name or a position: 2 selects completed, and 3 is refused because three
  // variants end at index 2. Names match exactly, case included. The `junk` member carries a
  // `type` of its own, which must not be mistaken for the tag of the frame. Where several members
  // are missing, the expected message names the first in field order.
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } frames[] = {
      {"tag last, unknown member", "{" + round + R"(,"hosts":[],"junk":{"type":1},"type":"started"})", "read"},
      {"numeric tag", "{" + round + R"(,"coverage":{"total":0,"checked":0,"failed":0,"unchecked":0},"type":2})",
       "read"},
      {"tag out of range", "{" + round + R"(,"type":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"tag in the wrong case", R"({"type":"HostResult"})",
       "unknown variant `HostResult`, expected one of `started`, `hostResult`, `completed`"},
      {"no tag", "{" + round + "}", "missing field `type`"},
      {"host result without host and outcome", "{" + round + R"(,"type":"hostResult"})", "missing field `hostId`"},
      {"coverage without total", "{" + round + R"(,"type":"completed","coverage":{"checked":0,"failed":0,"unchecked":0}})",
       "missing field `total`"},
      {"negative epoch", R"({"type":"started","hosts":[],"round":{"roundId":"r","epoch":-1}})",
       "invalid value: integer `-1`, expected u64"},
      {"count too large",
       "{" + round + R"(,"type":"completed","coverage":{"total":4294967296,"checked":0,"failed":0,"unchecked":0}})",
       "invalid value: integer `4294967296`, expected u32"},
      {"outcome of an unknown kind", "{" + round + R"(,"type":"hostResult","hostId":"h","outcome":{"kind":"gone"}})",
       "unknown variant `gone`, expected one of `ok`, `engine-stopped`, `unreachable`, `timeout`, `trust-required`, "
       "`host-key-changed`, `not-observed`"},
      {"unreachable without reason or message",
       "{" + round + R"(,"type":"hostResult","hostId":"h","outcome":{"kind":"unreachable"}})", "missing field `reason`"},
  };
  for (const auto& c : frames) EXPECT_THAT(read_error<RoundFrame>(c.text), HasSubstr(c.error)) << c.name;

  // The tag was last in the input and is first in the output, the round has its members swapped
  // back, and the unknown member is gone.
  EXPECT_EQ(json::to_text(json::read_text<RoundFrame>(frames[0].text)),
            R"({"type":"started","round":{"roundId":"r1","epoch":18446744073709551615},"hosts":[]})");
  // Here the tagged outcome sits inside a tagged frame, with both tags at the end, so the reader
  // cannot choose a variant until it has passed the other members.
  const auto result = json::read_text<RoundFrame>(
      "{" + round + R"(,"outcome":{"message":"no","reason":"timed-out","kind":"unreachable"},"hostId":"h","type":"hostResult"})");
  EXPECT_EQ(json::to_text(result),
            R"({"type":"hostResult","round":{"roundId":"r1","epoch":18446744073709551615},"hostId":"h",)"
            R"("outcome":{"kind":"unreachable","reason":"timed-out","message":"no"}})");

  // A snapshot in an outcome: every field written, absent ones null, the time in UTC.
  const auto ok = json::read_text<HostObservationOutcome>(R"({"snapshot":)" + kSnapshot + R"(,"kind":"ok"})");
  // 12:00 at +02:00 is written as 10:00Z, since the offset is not kept. The 12 comes back as 12.0,
  // and the unknown `extra` member is dropped.
  EXPECT_EQ(json::to_text(ok),
            R"({"kind":"ok","snapshot":{"schemaVersion":4294967295,"hostId":"h1","engineKind":"podman",)"
            R"("sampledAt":"2024-05-01T10:00:00Z","containers":{"running":1,"total":2,"unhealthy":0},"images":null,)"
            R"("resources":{"cpuPercent":12.0,"memUsedBytes":null,"memTotalBytes":null,"diskUsedBytes":null,)"
            R"("diskTotalBytes":null}}})");
  // An outcome without data is written as an object holding the tag alone.
  EXPECT_EQ(json::to_text(bare_outcome<5>()), R"({"kind":"host-key-changed"})");
}

// Compares the diagnostic text of frames and outcomes in full, so a renamed, reordered or added
// field shows up as a difference.
TEST(FleetRecords, DiagnosticTextNamesEveryField) {
  // The quote inside the id checks that strings are escaped in the text.
  const RoundIdentity identity{{"r\"1"}, {3}};
  HostSnapshot snapshot;
  snapshot.host_id = {"LOCALHOST"};
  snapshot.engine_kind = EngineKind::Docker;
  // 1700000000 seconds after the epoch is 2023-11-14T22:13:20Z, the time expected below. The
  // schema version is left alone, so the expected 1 also checks its default.
  snapshot.sampled_at = UtcTime{std::chrono::seconds{1700000000}};
  // In order: running, total, unhealthy.
  snapshot.containers = {2, 5, 1};
  snapshot.images = 7;
  // The other four resources stay unset and must appear as None, not be left out.
  snapshot.resources.cpu_percent = 12.5;
  struct Case {
    const char* name;
    RoundFrame frame;
    std::string text;
  } cases[] = {
      {"started", {RoundStarted{identity, {{"LOCALHOST"}, {"h2"}}}},
       R"(Started { round: RoundIdentity { round_id: RoundId("r\"1"), epoch: RoundEpoch(3) }, )"
       R"(hosts: [HostId("LOCALHOST"), HostId("h2")] })"},
      {"completed", {RoundCompleted{identity, {3, 1, 1, 1}}},
       R"(Completed { round: RoundIdentity { round_id: RoundId("r\"1"), epoch: RoundEpoch(3) }, )"
       R"(coverage: RoundCoverage { total: 3, checked: 1, failed: 1, unchecked: 1 } })"},
      {"timeout", {RoundHostResult{identity, {"h2"}, bare_outcome<3>()}},
       R"(HostResult { round: RoundIdentity { round_id: RoundId("r\"1"), epoch: RoundEpoch(3) }, )"
       R"(host_id: HostId("h2"), outcome: Timeout })"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_frame_text(c.frame), c.text) << c.name;

  // The unreachable message holds a real line break and quotes, while the raw string expects a
  // backslash followed by n, so the text stays on one line.
  struct OutcomeCase {
    HostObservationOutcome outcome;
    std::string text;
  } outcomes[] = {
      {{OutcomeEngineStopped{StoppedEngine::PodmanMachine}}, "EngineStopped { engine: PodmanMachine }"},
      {{OutcomeUnreachable{UnreachableReason::ConnectionRefused, "refused\n\"x\""}},
       R"(Unreachable { reason: ConnectionRefused, message: "refused\n\"x\"" })"},
      {bare_outcome<4>(), "TrustRequired"},
      {{OutcomeOk{snapshot}},
       R"(Ok { snapshot: HostSnapshot { schema_version: 1, host_id: HostId("LOCALHOST"), engine_kind: Docker, )"
       R"(sampled_at: 2023-11-14T22:13:20Z, containers: ContainerCounts { running: 2, total: 5, unhealthy: 1 }, )"
       R"(images: Some(7), resources: ResourceAggregates { cpu_percent: Some(12.5), mem_used_bytes: None, )"
       R"(mem_total_bytes: None, disk_used_bytes: None, disk_total_bytes: None } } })"},
  };
  for (const auto& c : outcomes) EXPECT_EQ(outcome_text(c.outcome), c.text);
}

// Checks that the schema defines each identifier type in one place and refers to it elsewhere.
TEST(FleetRecords, IdentifierDefinitionsAreNamedOnce) {
  const auto frame = json::schema_document<RoundFrame>();
  const auto& definitions = frame.at("definitions");
  // The conversion to plain nlohmann::json sorts the members, so the comparison does not depend on
  // their order.
  EXPECT_EQ(nlohmann::json(definitions.at("RoundId")),
            (nlohmann::json{{"type", "string"}, {"description", "Opaque unique identifier of one Sampling Round."}}));
  const auto& host_id = definitions.at("HostId");
  // Just type and description: an extra keyword would fail here, even though the description is
  // compared by its beginning alone.
  EXPECT_EQ(host_id.size(), 2u);
  EXPECT_EQ(host_id.at("type"), "string");
  EXPECT_THAT(host_id.at("description").get<std::string>(),
              ::testing::StartsWith("Fleet row identity (D1): the `host_id` of a saved Host profile, or `LOCALHOST`. "));
  // HostId stands in the started frame's list, the result's hostId and the snapshot: each a reference.
  const std::string text = frame.dump();
  // Counts the references in the dumped text by searching again one character after each hit,
  // until find gives npos.
  std::size_t references = 0;
  for (auto at = text.find(R"("$ref":"#/definitions/HostId")"); at != std::string::npos;
       at = text.find(R"("$ref":"#/definitions/HostId")", at + 1))
    ++references;
  // A lower bound, so a further use of HostId in the schema does not break the test.
  EXPECT_GE(references, 3u);
  // A schema document carries the definitions its root type reaches, and a snapshot holds no
  // round.
  EXPECT_FALSE(json::schema_document<HostSnapshot>().at("definitions").contains("RoundId"));
}

}  // namespace
}  // namespace tidewharf::core::fleet
