/*
 * Runs the Docker Hub lookups against a local HTTP receiver with scripted answers, and checks the
 * requests it received, the records returned and the errors thrown. The tests cover request
 * building, status mapping, Retry-After parsing, segment validation and charset decoding.
 */
#include "core/hub/api.hpp"

#include <gtest/gtest.h>

#include "testing/async.hpp"
#include "testing/notification_receiver.hpp"

namespace tidewharf::core::hub {
namespace {

using testing::NotificationReceiver;
using testing::ReceiverRoute;

// Runs the call to its end and hands back the HubError it threw. When nothing is thrown the test
// is marked failed, and the returned NotFound merely gives the caller a value to go on with.
template <class T>
HubError hub_failure(boost::asio::awaitable<T> call) {
  try {
    testing::run_async(std::move(call));
  } catch (const HubError& e) {
    return e;
  }
  ADD_FAILURE() << "no HubError";
  return HubError::not_found();
}

// Makes four calls on one receiver and then compares the recorded targets, so both the order of
// the calls and the order of the query pairs matter.
TEST(HubApi, SendsThePathsAndQueryPairsInOrder) {
  NotificationReceiver hub({
      {"GET /v2/search/repositories/", {200, R"({"results":[{"repo_name":"nginx","star_count":9}],"count":1})"}},
      {"GET /v2/repositories/library/nginx/", {200, R"({"name":"nginx","is_private":false})"}},
      {"GET /v2/repositories/my.repo_1/a-b/tags/", {200, R"({"results":[{"name":"1","images":null}]})"}},
  });
  // The base carries a path of its own, which shows that "/v2" stays in front of each lookup's
  // path.
  const HubClient client = new_hub_client(hub.base_url() + "/v2");
  const auto found = testing::run_async(search_hub_repositories(client, {"nginx proxy", std::nullopt, std::nullopt}));
  // The answer's snake_case fields come out in camelCase, and those it lacked are written as null.
  EXPECT_EQ(json::to_text(found), R"({"results":[{"repoName":"nginx","shortDescription":null,"starCount":9,)"
                                  R"("pullCount":null,"isOfficial":null,"isAutomated":null}],"count":1,"next":null,)"
                                  R"("previous":null})");
  // An empty search text is still sent, as "query=", and the given page and size replace the
  // defaults 1 and 25.
  testing::run_async(search_hub_repositories(client, {"", 3, 7}));
  const auto detail = testing::run_async(get_hub_repository(client, {"library", "nginx"}));
  EXPECT_EQ(detail.is_private, false);
  const auto tags = testing::run_async(list_hub_tags(client, {"my.repo_1", "a-b", std::nullopt, 50}));
  ASSERT_EQ(tags.results.size(), 1u);
  // A null image list is accepted and reads as absent.
  EXPECT_FALSE(tags.results[0].images);
  const auto requests = hub.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The space in "nginx proxy" is form-encoded as "+", not as "%20".
  EXPECT_EQ(requests[0].target, "/v2/search/repositories/?query=nginx+proxy&page=1&page_size=25");
  EXPECT_EQ(requests[1].target, "/v2/search/repositories/?query=&page=3&page_size=7");
  EXPECT_EQ(requests[2].target, "/v2/repositories/library/nginx/");
  EXPECT_EQ(requests[3].target, "/v2/repositories/my.repo_1/a-b/tags/?page=1&page_size=50&ordering=last_updated");
  EXPECT_EQ(requests[0].header("User-Agent"), "Tidewharf");
}

TEST(HubApi, StatusesBecomeTheirErrors) {
  struct Case {
    ReceiverRoute route;
    HubError::Kind kind;
    std::optional<std::uint64_t> retry;
    std::string text;
  };
  // A 429 is RateLimited with or without a Retry-After header, and 204 is an error although it is
  // a success status in HTTP. The last two rows answer 200 with unusable bodies: an empty one
  // fails at column 0, and {"count":1} fails at its 11th and last character, where the missing
  // field is noticed.
  const Case cases[] = {
      {{404, "{}"}, HubError::Kind::NotFound, std::nullopt, "docker hub returned 404"},
      {{429, "", "Retry-After: 120\r\n"}, HubError::Kind::RateLimited, 120, "docker hub rate limited"},
      {{429, ""}, HubError::Kind::RateLimited, std::nullopt, "docker hub rate limited"},
      {{500, "oops"}, HubError::Kind::UnexpectedStatus, std::nullopt, "docker hub returned status 500"},
      {{204, ""}, HubError::Kind::UnexpectedStatus, std::nullopt, "docker hub returned status 204"},
      {{200, ""}, HubError::Kind::ResponseInvalid, std::nullopt,
       "docker hub returned an unexpected response shape: EOF while parsing a value at line 1 column 0"},
      {{200, R"({"count":1})"}, HubError::Kind::ResponseInvalid, std::nullopt,
       "docker hub returned an unexpected response shape: missing field `results` at line 1 column 11"},
  };
  // Each case gets its own receiver, since every one scripts a different answer for the same path.
  for (const auto& c : cases) {
    NotificationReceiver hub({{"GET /search/repositories/", c.route}});
    const auto e = hub_failure(search_hub_repositories(new_hub_client(hub.base_url()), {"q", std::nullopt, std::nullopt}));
    EXPECT_EQ(e.kind(), c.kind) << c.text;
    EXPECT_EQ(e.retry_after_secs(), c.retry);
    EXPECT_STREQ(e.what(), c.text.c_str());
  }
  // Relies on nothing listening on port 1 of this computer. Only the start of the message is
  // compared, because the rest comes from the failed send.
  const auto gone = hub_failure(search_hub_repositories(new_hub_client("http://127.0.0.1:1"), {"q", 1, 1}));
  EXPECT_EQ(gone.kind(), HubError::Kind::Unreachable);
  EXPECT_TRUE(std::string(gone.what()).starts_with("docker hub unreachable: "));
}

TEST(HubApi, RetryAfterIsAPlainNumberOrNothing) {
  // 18446744073709551615 is the largest 64-bit value and is kept, while one more gives nothing
  // instead of wrapping to 0. The date form of the header is not converted to a wait, and the
  // control character 0x7F spoils an otherwise good number.
  const std::pair<std::optional<std::string_view>, std::optional<std::uint64_t>> cases[] = {
      {"120", 120},
      {"  30 ", 30},
      {"+7", 7},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"18446744073709551615", 18446744073709551615ull},
      {"1\x7f", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [value, seconds] : cases) EXPECT_EQ(retry_after_seconds(value), seconds) << value.value_or("none");
}

// Both lookups that take path segments must refuse the same inputs with the same text, without
// contacting the hub.
TEST(HubApi, BadSegmentsAreRefusedBeforeAnyRequest) {
  NotificationReceiver hub;
  const HubClient client = new_hub_client(hub.base_url());
  struct Case {
    std::string ns, name, bad;
  };
  // The third field is the segment the message must name. In the last row both are bad and the
  // namespace is expected, as it is checked first.
  const Case cases[] = {
      {"", "nginx", ""},          {"a..b", "nginx", "a..b"},        {"..", "nginx", ".."},
      {"library", "nginx/latest", "nginx/latest"}, {"library", "my repo", "my repo"},
      {"library", "100%", "100%"}, {"caf\xc3\xa9", "x", "caf\xc3\xa9"}, {"bad ns", "bad name", "bad ns"},
  };
  for (const auto& [ns, name, bad] : cases) {
    for (const HubError& e : {hub_failure(get_hub_repository(client, {ns, name})),
                              hub_failure(list_hub_tags(client, {ns, name, std::nullopt, std::nullopt}))}) {
      EXPECT_EQ(e.kind(), HubError::Kind::InvalidInput);
      // text() holds the bare reason, while what() adds the "invalid input: " prefix.
      EXPECT_EQ(e.text(), "invalid segment: " + bad) << ns << "/" << name;
      EXPECT_EQ(std::string(e.what()), "invalid input: invalid segment: " + bad);
    }
  }
  // The receiver was reachable throughout, so an empty list shows that validation came before
  // sending.
  EXPECT_TRUE(hub.requests().empty());
}

TEST(HubApi, BodiesAreDecodedByTheirCharset) {
  // {"results":[]} in UTF-16 little-endian behind its byte-order mark.
  std::string utf16 = "\xff\xfe";
  // Each ASCII character becomes two bytes, its own value and then zero, which is the low byte
  // first.
  for (char c : std::string(R"({"results":[]})")) {
    utf16 += c;
    utf16 += '\0';
  }
  NotificationReceiver hub({{"GET /search/repositories/", {200, utf16, "Content-Type: application/json; charset=utf-16\r\n"}}});
  const auto page = testing::run_async(search_hub_repositories(new_hub_client(hub.base_url()), {"q", 1, 1}));
  EXPECT_TRUE(page.results.empty());
  // With an unknown charset name the body is expected to be read as UTF-8, where the byte 0xFF is
  // ill-formed and becomes U+FFFD, the bytes EF BF BD checked below.
  NotificationReceiver latin({{"GET /search/repositories/", {200, "{\"results\":[],\"next\":\"\xff\"}", "Content-Type: application/json; charset=nonsense\r\n"}}});
  const auto replaced = testing::run_async(search_hub_repositories(new_hub_client(latin.base_url()), {"q", 1, 1}));
  EXPECT_EQ(replaced.next, "\xef\xbf\xbd");
}

}  // namespace
}  // namespace tidewharf::core::hub
