/*
 * Checks the parts of the daemon client that need no running daemon: decoding replies, choosing
 * the host and building headers. The functions are called directly with literal bodies and values.
 * Failures are checked through the CliError they throw, and a refusal that does not come is
 * recorded as a test failure in the loops.
 */
#include "cli/client.hpp"

#include <gtest/gtest.h>

namespace tidewharf::cli {
namespace {

using nlohmann::json;

TEST(DaemonReplies, SuccessBodies) {
  EXPECT_TRUE(decode_daemon_response(204, "").is_null());
  EXPECT_TRUE(decode_daemon_response(200, "  \n").is_null());
  // Compared as dumped text; the keys come back sorted because the JSON object type orders them.
  EXPECT_EQ(decode_daemon_response(200, R"({"b":1,"a":2})").dump(), R"({"a":2,"b":1})");
  try {
    decode_daemon_response(200, "plain text");
    ADD_FAILURE() << "accepted";
  } catch (const CliError& e) {
    EXPECT_EQ(e.kind(), CliError::Kind::JsonError);
  }
}

TEST(DaemonReplies, ErrorBodies) {
  struct Case {
    unsigned status;
    std::string body;
    std::string code;
    std::string message;
    std::optional<std::string> host = std::nullopt;
  };
  // Both error shapes also arrive as arrays: a one-element list holding the error object or the
  // flat string. A typed error without its message, or a null error, fits neither shape and falls
  // back to the quoted body with its status. The two rows after the first change one condition
  // each, the missing host and then the status, and so lose unknown_host.
  const std::vector<Case> cases = {
      // The daemon's refusal of a host id it has no record of names the id
      // that was sent.
      {404, R"({"error":"unknown host"})", "unknown_host", "unknown host: nas", "nas"},
      {404, R"({"error":"unknown host"})", "other_error", "unknown host"},
      {500, R"({"error":"unknown host"})", "other_error", "unknown host", "nas"},
      {400, R"({"error":{"code":"invalid_param","message":"bad","details":{"x":1}}})", "invalid_param", "bad"},
      {404, R"([{"code":"not_found","message":"gone","details":null}])", "not_found", "gone"},
      {404, R"({"error":"no such route"})", "other_error", "no such route"},
      {404, R"(["flat"])", "other_error", "flat"},
      {400, R"({"error":{"code":"x"}})", "other_error", R"(daemon returned HTTP 400: {"error":{"code":"x"}})"},
      {500, R"({"error":null})", "other_error", R"(daemon returned HTTP 500: {"error":null})"},
      {500, "{}", "other_error", "daemon returned HTTP 500: {}"},
      {502, "\n <html>bad gateway</html> \n", "other_error", "daemon returned HTTP 502: <html>bad gateway</html>"},
      {500, "\xff", "other_error", "daemon returned HTTP 500: \xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    try {
      decode_daemon_response(c.status, c.body, c.host);
      ADD_FAILURE() << c.body << " was accepted";
    } catch (const CliError& e) {
      EXPECT_EQ(e.code(), c.code) << c.body;
      EXPECT_EQ(e.message(), c.message) << c.body;
      EXPECT_EQ(e.exit_code(), 1);
    }
  }
  // The table compares only code, message and exit code; this repeats its invalid_param row to
  // look at the status and details the exception also carries.
  try {
    decode_daemon_response(400, R"({"error":{"code":"invalid_param","message":"bad","details":{"x":1}}})");
  } catch (const CliError& e) {
    EXPECT_EQ(e.status(), 400);
    ASSERT_TRUE(e.details().has_value());
    EXPECT_EQ(e.details()->dump(), R"({"x":1})");
  }
}

TEST(HostChoice, FirstPresentValueWins) {
  const std::optional<std::string> none;
  // Joins id and source as "id/label", so one comparison covers both. An empty id therefore shows
  // as "/flag".
  auto pick = [](auto f, auto e, auto s) {
    const auto r = pick_host_source(f, e, s);
    return r.id + "/" + std::string(host_source_label(r.source));
  };
  EXPECT_EQ(pick(std::optional<std::string>("a"), std::optional<std::string>("b"), std::optional<std::string>("c")),
            "a/flag");
  EXPECT_EQ(pick(none, std::optional<std::string>("b"), std::optional<std::string>("c")), "b/env");
  EXPECT_EQ(pick(none, none, std::optional<std::string>("c")), "c/sticky");
  EXPECT_EQ(pick(none, none, none), "LOCALHOST/default");
  // An empty flag still counts as given and does not fall through to the default.
  EXPECT_EQ(pick(std::optional<std::string>(""), none, none), "/flag");
}

TEST(RequestHeaders, BytesOutsideTabAndVisibleAsciiAreRefused) {
  EXPECT_EQ(daemon_request_headers("tok", std::string("h1")),
            (HeaderList{{"Authorization", "Bearer tok"}, {"X-Tidewharf-Host", "h1"}}));
  EXPECT_EQ(daemon_request_headers("tok", std::nullopt).size(), 1u);
  // Tab is the one control character allowed, so both headers are built.
  EXPECT_EQ(daemon_request_headers("tok", std::string("a\tb")).size(), 2u);
  struct Case {
    std::string token;
    std::optional<std::string> host;
    std::string prefix;
  };
  // The line break row would otherwise add a header of its own to the request. The row with a zero
  // byte passes its length of 3, since the literal alone would stop at "a". The accented row shows
  // that valid UTF-8 beyond ASCII is refused too, and the last row that the token obeys the same
  // rule.
  const std::vector<Case> cases = {
      {"tok", "a\r\nX-Other: 1", "invalid host header: "},
      {"tok", std::string("a\0b", 3), "invalid host header: "},
      {"tok", "a\x7f", "invalid host header: "},
      {"tok", "nas-\xc3\xbcn\xc3\xaf", "invalid host header: "},
      {"to\nk", std::nullopt, "invalid authorization header: "},
  };
  for (const auto& c : cases) {
    try {
      daemon_request_headers(c.token, c.host);
      ADD_FAILURE() << "accepted";
    } catch (const CliError& e) {
      EXPECT_EQ(e.kind(), CliError::Kind::OtherError);
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix and leaves the rule text after it free to change.
      EXPECT_EQ(e.message().rfind(c.prefix, 0), 0u) << e.message();
    }
  }
}

}  // namespace
}  // namespace tidewharf::cli
