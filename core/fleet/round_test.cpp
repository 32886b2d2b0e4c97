#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/fleet/round.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::fleet {
namespace {

// The text written back, or the read error.
template <class T>
std::string reads_as(const std::string& text) {
  try {
    return json::to_text(json::read_value<T>(json::parse(text)));
  } catch (const json::ReadError& e) {
    return e.message();
  }
}

template <class T>
void check(const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(reads_as<T>(input), expected) << input;
}

const std::string kRound = R"("round":{"roundId":"r1","epoch":3})";

TEST(RoundFrame, ReadsAndWritesTheThreeKinds) {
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
  });
}

TEST(RoundFrame, SnapshotOutcome) {
  const std::string snapshot =
      R"({"schemaVersion":1,"hostId":"LOCALHOST","engineKind":"podman","sampledAt":"2024-05-01T12:00:00.5+02:00",)"
      R"("containers":{"running":0,"total":0,"unhealthy":0},"networks":[],"resources":{"cpuPercent":12}})";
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

}  // namespace
}  // namespace tidewharf::core::fleet
