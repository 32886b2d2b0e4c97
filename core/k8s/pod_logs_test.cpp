/*
 * Tests the path of a log read without a cluster: normalising the request, building the API
 * parameters, then cutting and splitting the text. The size tests use the real limit, so they also
 * hold the one-byte margin between what is requested and what is kept. Line splitting is checked
 * through the JSON output, which also shows that an absent timestamp is left out.
 */
#include "core/k8s/pod_logs.hpp"

#include <gtest/gtest.h>

#include "core/error/core_error_test_support.hpp"
#include "core/k8s/record_test_support.hpp"

namespace tidewharf::core::k8s {
namespace {

// Builds a request with fixed names, previous set and timestamps absent. The values are given by
// position, so they must follow the member order of the params struct.
ipc::K8sFetchPodLogsParams params(std::optional<std::uint32_t> tail, std::optional<std::string> since = std::nullopt) {
  return {"kubeconfig:c", "ns", "pod", "app", true, tail, std::move(since), std::nullopt};
}

TEST(PodLogQuery, TailLinesAndSinceTime) {
  // Covers the default, both ends of the range and the values just outside them, up to the largest
  // 32-bit number.
  const struct {
    std::optional<std::uint32_t> given;
    std::uint32_t used;
  } tails[] = {{std::nullopt, 1000}, {0, 1}, {1, 1}, {5000, 5000}, {5001, 5000}, {4294967295u, 5000}};
  for (const auto& t : tails) EXPECT_EQ(normalize_k8s_fetch_logs_request(params(t.given)).tail_lines, t.used);

  const auto q = normalize_k8s_fetch_logs_request(params(7, "2024-05-01T10:00:00+02:00"));
  // The instant is printed in UTC, so 10:00 at +02:00 becomes 08:00.
  EXPECT_EQ(format_timestamp(*q.since), "2024-05-01T08:00:00+00:00");
  EXPECT_TRUE(q.previous);
  EXPECT_FALSE(q.timestamps);
  // A date without a time is not a full date-time and is refused.
  const auto e = error::core_error_of([] { normalize_k8s_fetch_logs_request(params(1, "2024-05-01")); });
  EXPECT_EQ(e.code(), "invalid_param");
  EXPECT_STREQ(e.what(), "invalid param: invalid sinceTime: premature end of input");
}

TEST(PodLogQuery, RequestAsksForOneByteMoreThanTheCut) {
  const auto p = k8s_log_params_from_request(normalize_k8s_fetch_logs_request(params(20)));
  EXPECT_EQ(p.limit_bytes, 4194305u);
  EXPECT_EQ(p.container, "app");
  // These members keep their defaults because the query has nothing to set them from, or, for
  // since_time, because none was given.
  EXPECT_FALSE(p.follow || p.pretty || p.since_seconds || p.since_time);
  EXPECT_EQ(p.tail_lines, 20u);
  EXPECT_TRUE(p.previous);
}

TEST(PodLogText, CutAtTheLimitOnACharacterStart) {
  const std::size_t L = K8S_POD_LOG_LIMIT_BYTES;
  // Text of exactly the limit is complete and must not be reported as cut.
  std::string exact(L, 'a');
  auto logs = split_log_lines(exact, L, false);
  EXPECT_FALSE(logs.truncated);
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(logs.lines[0].message.size(), L);

  logs = split_log_lines(exact + "b", L, false);
  EXPECT_TRUE(logs.truncated);
  EXPECT_EQ(logs.lines[0].message.size(), L);

  // A three-byte character starting at byte L - 1 is dropped whole.
  std::string straddling(L - 1, 'a');
  // The text is now L + 2 bytes long. Byte L is the second byte of the character, so the cut steps
  // back to its first byte at L - 1.
  straddling += "\xE2\x82\xAC";
  logs = split_log_lines(straddling, L, false);
  EXPECT_TRUE(logs.truncated);
  EXPECT_EQ(logs.lines[0].message.size(), L - 1);
}

TEST(PodLogText, LinesAndTimestamps) {
  // A carriage return is removed only in front of a newline, so the one at the very end stays.
  // With timestamps on, a line without one keeps its full text.
  const struct {
    const char* text;
    bool timestamps;
    const char* out;
  } cases[] = {
      {"a\r\nb", false, R"({"lines":[{"message":"a"},{"message":"b"}],"truncated":false})"},
      {"a\nb\n", false, R"({"lines":[{"message":"a"},{"message":"b"}],"truncated":false})"},
      {"a\n\nb\r", false, "{\"lines\":[{\"message\":\"a\"},{\"message\":\"\"},{\"message\":\"b\\r\"}],\"truncated\":false}"},
      {"", false, R"({"lines":[],"truncated":false})"},
      {"2024-05-01T10:00:00.123456789Z hello  world\nhello world\n2024-05-01T10:00:00Z", true,
       R"({"lines":[{"timestamp":"2024-05-01T10:00:00.123456789Z","message":"hello  world"},{"message":"hello world"},)"
       R"({"timestamp":"2024-05-01T10:00:00Z","message":""}],"truncated":false})"},
      {"2024-05-01T10:00:00Z hello", false, R"({"lines":[{"message":"2024-05-01T10:00:00Z hello"}],"truncated":false})"},
  };
  for (const auto& c : cases) {
    testing::expect_writers(split_log_lines(c.text, K8S_POD_LOG_LIMIT_BYTES, c.timestamps), c.out);
  }
}

}  // namespace
}  // namespace tidewharf::core::k8s
