/*
 * Pins the JSON form of the round frames: what the reader accepts, the exact text of its errors,
 * what the writer gives back, and the schema document. Most cases are pairs of input and expected
 * text that go through check and reads_as, which reads a value of the wanted type and writes it
 * again. One comparison thus covers the reader and the writer together. Key order, number format
 * and the wording of errors all count, so a change to a record's description or field order shows
 * up here.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/fleet/round.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::fleet {
namespace {

// The text written back, or the read error.
template <class T>
std::string reads_as(const std::string& text) {
  // Read errors alone become text. Any other exception leaves the helper and ends the test, so a
  // failure of another kind cannot pass for an expected message.
  try {
    // Writing the value back brings it to one standard form: keys in the order of the record's
    // fields, unknown keys gone, absent optional figures as null. The input may therefore differ
    // from the expected text and still be right.
    return json::to_text(json::read_value<T>(json::parse(text)));
  } catch (const json::ReadError& e) {
    // Returned in the same way as a good result, so one table can mix accepted and rejected
    // inputs.
    return e.message();
  }
}

// T appears in no parameter, so the caller has to name it, as in check<RoundFrame>.
template <class T>
void check(const std::vector<std::pair<std::string, std::string>>& cases) {
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the input printed with it tells
  // which row failed.
  for (const auto& [input, expected] : cases) EXPECT_EQ(reads_as<T>(input), expected) << input;
}

// A key with its value but without outer braces, to be spliced into larger objects. It is also the
// form the writer gives, roundId before epoch, so the same piece serves in inputs and in expected
// texts. Being a std::string, it lets the raw literals around it be joined with +.
const std::string kRound = R"("round":{"roundId":"r1","epoch":3})";

// A frame can be read as an object, with its tag at any place among the keys, or as an array with
// the tag first and the fields in order. The writer gives the object form alone, tag first. The
// cases cover both forms for good input, then missing fields, wrong tags, numbers out of range and
// arrays of the wrong length.
TEST(RoundFrame, ReadsAndWritesTheThreeKinds) {
  // An unknown key, such as the message of a timeout, is dropped without an error. Of several
  // missing fields the first in record order is reported: a coverage with just checked names
  // total. 4294967296 is one more than a u32 can hold. As a number, the tag counts from 0, so 2 is
  // completed and 3 is out of range, while -1 is rejected as the wrong type. In arrays the tag is
  // not counted: completed with a round and no coverage has length 1, not 2.
  check<RoundFrame>({
      {R"({"hosts":[],)" + kRound + R"(,"type":"started"})", R"({"type":"started",)" + kRound + R"(,"hosts":[]})"},
      {R"({"type":"completed",)" + kRound + R"(,"coverage":{"total":3,"checked":2,"failed":1,"unchecked":0}})",
       R"({"type":"completed",)" + kRound + R"(,"coverage":{"total":3,"checked":2,"failed":1,"unchecked":0}})"},
      {R"({"type":"hostResult",)" + kRound + R"(,"hostId":"h","outcome":{"message":"no","kind":"unreachable",)"
       R"("reason":"timed-out"}})",
       R"({"type":"hostResult",)" + kRound + R"(,"hostId":"h","outcome":{"kind":"unreachable","reason":"timed-out",)"
       R"("message":"no"}})"},
      {R"({"type":"hostResult",)" + kRound + R"(,"hostId":"h","outcome":{"kind":"timeout","message":"x"}})",
       R"({"type":"hostResult",)" + kRound + R"(,"hostId":"h","outcome":{"kind":"timeout"}})"},
      {R"({"type":"HostResult"})", "unknown variant `HostResult`, expected one of `started`, `hostResult`, `completed`"},
      {R"({"type":"hostResult",)" + kRound + "}", "missing field `hostId`"},
      {R"({"type":"completed",)" + kRound + R"(,"coverage":{"checked":0}})", "missing field `total`"},
      {R"({"type":"started","round":{"roundId":"r","epoch":-1},"hosts":[]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"completed",)" + kRound + R"(,"coverage":{"total":4294967296,"checked":0,"failed":0,"unchecked":0}})",
       "invalid value: integer `4294967296`, expected u32"},
      // The tag as a variant index, and the positional form.
      {R"({"type":2,)" + kRound + R"(,"coverage":{"total":0,"checked":0,"failed":0,"unchecked":0}})",
       R"({"type":"completed",)" + kRound + R"(,"coverage":{"total":0,"checked":0,"failed":0,"unchecked":0}})"},
      {R"({"type":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"(["started",["r1",3],["h"]])", R"({"type":"started",)" + kRound + R"(,"hosts":["h"]})"},
      {R"(["completed",["r1",3]])", "invalid length 1, expected struct variant RoundFrame::Completed with 2 elements"},
      {R"(["started",["r1"],[]])", "invalid length 1, expected struct RoundIdentity with 2 elements"},
      {R"(["started",["r1",3],[],1])", "invalid length 3, expected 2 elements in sequence"},
      {"[]", "missing field `type`"},
  });
}

// The ok outcome nests a whole snapshot beside its tag, so this follows one through both reader
// and writer. The other cases check an outcome without fields beyond its tag, the one with a
// missing reason, and a bad time deep inside a snapshot.
TEST(RoundFrame, SnapshotOutcome) {
  // Differs on purpose from what is written back: the time has an offset and a one-digit fraction,
  // networks is not a key of the record, images is absent, and the CPU figure is an integer.
  const std::string snapshot =
      R"({"schemaVersion":1,"hostId":"LOCALHOST","engineKind":"podman","sampledAt":"2024-05-01T12:00:00.5+02:00",)"
      R"("containers":{"running":0,"total":0,"unhealthy":0},"networks":[],"resources":{"cpuPercent":12}})";
  // 12:00:00.5 at +02:00 is 10:00:00.5 in UTC, written with three fraction digits as
  // 10:00:00.500Z. The CPU figure 12 comes back as 12.0, since the field is a double, and images
  // as null. The time "x" fails in the timestamp parser, whose reason ends the message, before the
  // check for an offset is reached.
  check<HostObservationOutcome>({
      {R"({"snapshot":)" + snapshot + R"(,"kind":"ok"})",
       R"({"kind":"ok","snapshot":{"schemaVersion":1,"hostId":"LOCALHOST","engineKind":"podman",)"
       R"("sampledAt":"2024-05-01T10:00:00.500Z","containers":{"running":0,"total":0,"unhealthy":0},"images":null,)"
       R"("resources":{"cpuPercent":12.0,"memUsedBytes":null,"memTotalBytes":null,"diskUsedBytes":null,)"
       R"("diskTotalBytes":null}}})"},
      {R"({"kind":"engine-stopped","engine":"podman-machine"})", R"({"kind":"engine-stopped","engine":"podman-machine"})"},
      {R"({"kind":"unreachable"})", "missing field `reason`"},
      {R"({"kind":"ok","snapshot":{"schemaVersion":1,"hostId":"h","engineKind":"docker","sampledAt":"x",)"
       R"("containers":{"running":0,"total":0,"unhealthy":0},"resources":{}}})",
       "invalid RFC 3339 date and time `x`: decode timestamp: input contains invalid characters"},
  });
}

// Fields not set here keep their defaults, so the expected text also pins those: schema version 1,
// engine unknown and zero containers.
TEST(RoundFrame, SnapshotWritesEveryKeyAndNoNonFiniteFigure) {
  HostSnapshot snapshot;
  snapshot.host_id = {"LOCALHOST"};
  // A whole second has no fraction in the text, unlike the half second in the test above.
  snapshot.sampled_at = UtcTime{std::chrono::seconds{0}};
  // JSON has no notation for NaN, so the figure is written as null, just like one that was not
  // measured.
  snapshot.resources.cpu_percent = std::numeric_limits<double>::quiet_NaN();
  // A measured zero must come out as 0 and not as null; the three byte figures left unset show the
  // difference.
  snapshot.resources.mem_used_bytes = 0;
  EXPECT_EQ(json::to_text(snapshot),
            R"({"schemaVersion":1,"hostId":"LOCALHOST","engineKind":"unknown","sampledAt":"1970-01-01T00:00:00Z",)"
            R"("containers":{"running":0,"total":0,"unhealthy":0},"images":null,"resources":{"cpuPercent":null,)"
            R"("memUsedBytes":0,"memTotalBytes":null,"diskUsedBytes":null,"diskTotalBytes":null}})");
}

// The frame document of the round stream: every nested record and
// enumeration is one described definition, the variants carry their own
// descriptions, and the reason values each have theirs.
TEST(RoundFrame, SchemaDocument) {
  // Compared byte for byte, so order matters throughout. Properties follow the record's fields,
  // but the required lists are sorted, and optional figures are left out of them. Definitions come
  // in the order of first reference, going into each one before moving on: RoundIdentity, then its
  // RoundId and RoundEpoch, then HostId. The raw literals join without a separator, so a space at
  // the end of a piece belongs to the text, and \n or \" in them is a JSON escape of two
  // characters.
  const std::string expected =
      R"({"$schema":"http://json-schema.org/draft-07/schema#",)"
      R"("title":"RoundFrame","description":"Progressive frames of one Sampling Round. Every frame carries )"
      R"(the round's identity (epoch isolation); results arrive in completion order.",)"
      R"("oneOf":[{"description":"The round began; `hosts` is the full in-scope set (deduplicated), so a )"
      R"(consumer can account for coverage before any result lands.","type":"object","required":["hosts",)"
      R"("round","type"],"properties":{"type":{"type":"string","enum":["started"]},)"
      R"("round":{"$ref":"#/definitions/RoundIdentity"},"hosts":{"type":"array",)"
      R"("items":{"$ref":"#/definitions/HostId"}}}},{"description":"One Host finished (in completion order, )"
      R"(not input order).","type":"object","required":["hostId","outcome","round","type"],)"
      R"("properties":{"type":{"type":"string","enum":["hostResult"]},)"
      R"("round":{"$ref":"#/definitions/RoundIdentity"},"hostId":{"$ref":"#/definitions/HostId"},)"
      R"("outcome":{"$ref":"#/definitions/HostObservationOutcome"}}},{"description":"Every in-scope Host )"
      R"(produced exactly one outcome; `coverage` is the proof (D2: \"N of M Hosts checked\").",)"
      R"("type":"object","required":["coverage","round","type"],"properties":{"type":{"type":"string",)"
      R"("enum":["completed"]},"round":{"$ref":"#/definitions/RoundIdentity"},)"
      R"("coverage":{"$ref":"#/definitions/RoundCoverage"}}}],)"
      R"("definitions":{"RoundIdentity":{"description":"What every frame carries: the unique `round_id` plus )"
      R"(the monotonic epoch.","type":"object","required":["epoch","roundId"],)"
      R"("properties":{"roundId":{"$ref":"#/definitions/RoundId"},)"
      R"("epoch":{"$ref":"#/definitions/RoundEpoch"}}},"RoundId":{"description":"Opaque unique identifier of )"
      R"(one Sampling Round.","type":"string"},"RoundEpoch":{"description":"Monotonic ordering component of )"
      R"(a round's identity. A frame whose epoch is lower than the consumer's current epoch belongs to a )"
      R"(superseded round and must be discarded.","type":"integer","format":"uint64","minimum":0.0},)"
      R"("HostId":{"description":"Fleet row identity (D1): the `host_id` of a saved Host profile, or )"
      R"(`LOCALHOST`. A transparent newtype over the `String` ids used across the backend — adapt to )"
      R"(existing `&str` boundaries with [`HostId::as_str`].","type":"string"},)"
      R"("HostObservationOutcome":{"description":"Per-host result of one Sampling Round )"
      R"((D2/D3/#418).\n\nSerialized form uses the taxonomy's kebab-case names (`ok`, `engine-stopped`, )"
      R"(`unreachable`, `timeout`, `trust-required`, `host-key-changed`, `not-observed`) as the `kind` tag.",)"
      R"("oneOf":[{"description":"Checked, successfully: the snapshot exists, even for zero containers.",)"
      R"("type":"object","required":["kind","snapshot"],"properties":{"kind":{"type":"string","enum":["ok"]},)"
      R"("snapshot":{"$ref":"#/definitions/HostSnapshot"}}},{"description":"Checked: the Managed Engine VM )"
      R"(is stopped; metrics are empty. Never folded into \"All clear\" — it derives an anomaly.",)"
      R"("type":"object","required":["engine","kind"],"properties":{"kind":{"type":"string",)"
      R"("enum":["engine-stopped"]},"engine":{"$ref":"#/definitions/StoppedEngine"}}},)"
      R"({"description":"Failed: the Host could not be reached this round. The row shows `reason`; `message` )"
      R"(stays available as the full detail.","type":"object","required":["kind","message","reason"],)"
      R"("properties":{"kind":{"type":"string","enum":["unreachable"]},)"
      R"("reason":{"$ref":"#/definitions/UnreachableReason"},"message":{"type":"string"}}},)"
      R"({"description":"Failed: the per-host budget elapsed before the collector finished.","type":"object",)"
      R"("required":["kind"],"properties":{"kind":{"type":"string","enum":["timeout"]}}},{"description":"No )"
      R"(stored credential or no pinned host key. Not silently sampled; trust flows start only from an )"
      R"(explicit user action (D3).","type":"object","required":["kind"],)"
      R"("properties":{"kind":{"type":"string","enum":["trust-required"]}}},{"description":"The Host's SSH )"
      R"(key no longer matches the pinned key. Not sampled (D3).","type":"object","required":["kind"],)"
      R"("properties":{"kind":{"type":"string","enum":["host-key-changed"]}}},{"description":"The \"Observe )"
      R"(this Host\" switch is off. The orchestrator never emits this — switched-off Hosts are not in the )"
      R"(round's scope — but shells use it to render excluded Hosts in management surfaces.","type":"object",)"
      R"("required":["kind"],"properties":{"kind":{"type":"string","enum":["not-observed"]}}}]},)"
      R"("HostSnapshot":{"description":"One read-only, immutable observation of a single Host at a point in )"
      R"(time.\n\nExistence of this type is the proof of a successful check: a zero-container Host still )"
      R"(produces a `HostSnapshot` (with all counts at zero), while failures and unchecked states are )"
      R"([`HostObservationOutcome`] variants that carry no snapshot at all. The observed `engine_kind` is an )"
      R"(attribute of the snapshot, never part of the row identity (D1) — on engine switch, cached metrics )"
      R"(stay labeled with the engine that produced them.","type":"object","required":["containers",)"
      R"("engineKind","hostId","resources","sampledAt","schemaVersion"],)"
      R"("properties":{"schemaVersion":{"type":"integer","format":"uint32","minimum":0.0},)"
      R"("hostId":{"$ref":"#/definitions/HostId"},"engineKind":{"$ref":"#/definitions/EngineKind"},)"
      R"("sampledAt":{"type":"string","format":"date-time"},)"
      R"("containers":{"$ref":"#/definitions/ContainerCounts"},"images":{"description":"How many images the )"
      R"(engine stores. Optional like the resource aggregates: an engine that cannot report it (no `system )"
      R"(df`) must stay distinguishable from one that reports none.","type":["integer","null"],)"
      R"("format":"uint32","minimum":0.0},"resources":{"$ref":"#/definitions/ResourceAggregates"}}},)"
      R"("EngineKind":{"description":"The engine actually behind an endpoint — the single capability key. )"
      R"(Managed connection types resolve statically via [`LocalConnectionType::static_engine_kind`]; plain )"
      R"(sockets resolve through the probe's [`RuntimeKind`], where the reachable-but-unidentified )"
      R"(`Compatible` bucket collapses into `Unknown`.","type":"string","enum":["docker","podman","apple",)"
      R"("unknown"]},"ContainerCounts":{"description":"Container-state aggregates of one snapshot. `total` )"
      R"(includes stopped containers; `unhealthy` counts containers whose health check is failing.",)"
      R"("type":"object","required":["running","total","unhealthy"],)"
      R"("properties":{"running":{"type":"integer","format":"uint32","minimum":0.0},)"
      R"("total":{"type":"integer","format":"uint32","minimum":0.0},"unhealthy":{"type":"integer",)"
      R"("format":"uint32","minimum":0.0}}},"ResourceAggregates":{"description":"Host-level resource )"
      R"(aggregates. Every field is optional: engines differ in what they can report, and an absent value )"
      R"(must stay distinguishable from a measured zero.","type":"object",)"
      R"("properties":{"cpuPercent":{"type":["number","null"],"format":"double"},)"
      R"("memUsedBytes":{"type":["integer","null"],"format":"uint64","minimum":0.0},)"
      R"("memTotalBytes":{"type":["integer","null"],"format":"uint64","minimum":0.0},)"
      R"("diskUsedBytes":{"type":["integer","null"],"format":"uint64","minimum":0.0},)"
      R"("diskTotalBytes":{"type":["integer","null"],"format":"uint64","minimum":0.0}}},)"
      R"("StoppedEngine":{"description":"A Managed Engine whose VM is stopped. Distinct from Docker/network )"
      R"(failure so fleet observation can surface `engine-stopped` (#418).","type":"string","enum":["colima",)"
      R"("podman-machine","wsl2"]},"UnreachableReason":{"description":"Why a Host could not be reached, in )"
      R"(terms a person can act on.\n\nDerived from typed error variants at the resolve seam, NEVER by )"
      R"(matching on error text. The raw error chain stays available as the outcome's `message`, but a Fleet )"
      R"(row is a scan target: it shows the cause, not the call path. Without this, `docker: resolve remote )"
      R"(socket path: SSH error: Connection refused (os error 61)` clipped to `docker: resolve…` — the row )"
      R"(spent its width on the least useful end of the string.","oneOf":[{"description":"Something answered )"
      R"(at the address and refused the connection.","type":"string","enum":["connection-refused"]},)"
      R"({"description":"The stored credential was rejected.","type":"string",)"
      R"("enum":["authentication-failed"]},{"description":"Nothing answered within the connect budget.",)"
      R"("type":"string","enum":["timed-out"]},{"description":"No route to the Host, or its name did not )"
      R"(resolve.","type":"string","enum":["network-unreachable"]},{"description":"Anything else; `message` )"
      R"(carries the raw chain.","type":"string","enum":["other"]}]},)"
      R"("RoundCoverage":{"description":"Round-complete accounting (D2). An unqualified \"All clear\" is )"
      R"(permitted only when [`RoundCoverage::fully_checked`] holds AND no checked Host derived an anomaly — )"
      R"(untrusted, and failed rows always force a quantified partial conclusion.","type":"object",)"
      R"("required":["checked","failed","total","unchecked"],"properties":{"total":{"description":"Number of )"
      R"(in-scope Hosts this round.","type":"integer","format":"uint32","minimum":0.0},)"
      R"("checked":{"type":"integer","format":"uint32","minimum":0.0},"failed":{"type":"integer",)"
      R"("format":"uint32","minimum":0.0},"unchecked":{"type":"integer","format":"uint32","minimum":0.0}}}}})";
  // The descriptions of the snapshot types come from the describe calls in snapshot.hpp, so
  // rewording one there means changing it here as well.
  EXPECT_EQ(json::write(json::schema_document<RoundFrame>()), expected);
  const auto doc = json::schema_document<RoundFrame>();
  // size() counts UTF-8 bytes after the JSON escapes are resolved. The text has 479 characters,
  // with each line break as one; the ellipsis and the long dash take three bytes each, which adds
  // 4 and gives 483.
  EXPECT_EQ(doc["definitions"]["UnreachableReason"]["description"].get<std::string>().size(), 483u);
}

}  // namespace
}  // namespace tidewharf::core::fleet
