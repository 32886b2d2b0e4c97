/*
 * Runs a table of failed replies through read_stream_error_response and checks the kind, code and
 * message of each resulting CliError.
 */
#include "cli/stream/client.hpp"

#include <gtest/gtest.h>

namespace tidewharf::cli::stream {
namespace {

TEST(StreamClient, FailedReplyBodies) {
  struct Case {
    unsigned status;
    std::string content_type;
    std::string body;
    std::string code;
    std::string message;
  };
  // An error object or text supplies what it can: a code that is not a string (7) becomes
  // upstream_error, and a missing message is replaced by the whole body. Without a usable "error"
  // member, null included, the code is built from the status, as in http_400. In the last rows an
  // invalid UTF-8 byte turns into U+FFFD, and a leading byte order mark overrides the declared
  // charset and is removed.
  const std::vector<Case> cases = {
      {404, "application/json", R"({"error":{"code":"unknown_host","message":"unknown host: x","details":{}}})",
       "unknown_host", "unknown host: x"},
      {400, "application/json", R"({"error":"boom"})", "upstream_error", "boom"},
      {400, "application/json", R"({"error":{"code":7,"message":"m"}})", "upstream_error", "m"},
      {400, "application/json", R"({"error":{"code":"c"}})", "c", R"({"error":{"code":"c"}})"},
      {400, "application/json", R"({"error":null})", "http_400", R"({"error":null})"},
      {400, "application/json", R"({"other":1})", "http_400", R"({"other":1})"},
      {500, "text/plain", "it broke", "http_500", "it broke"},
      {401, "", "", "http_401", ""},
      {502, "text/plain", "bad \xFF byte", "http_502", "bad \xEF\xBF\xBD byte"},
      {502, "text/plain; charset=ISO-8859-1", "caf\xE9", "http_502", "caf\xC3\xA9"},
      {502, "text/plain; charset=ISO-8859-1", "\xEF\xBB\xBF" "caf\xC3\xA9", "http_502", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const auto error = read_stream_error_response(c.status, c.content_type, c.body);
    EXPECT_EQ(error.kind(), CliError::Kind::StreamError) << c.body;
    EXPECT_EQ(error.stream_code(), c.code) << c.body;
    EXPECT_EQ(error.stream_message(), c.message) << c.body;
  }
}

}  // namespace
}  // namespace tidewharf::cli::stream
