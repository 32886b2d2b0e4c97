/*
 * Pins the plain-text helpers: how entries split and gather, which errors count as an unsupported
 * reservation, the exact cleanup message, and the encoding of schema request paths. The cases call
 * the functions directly and compare whole results.
 */
#include "cli/commands/helpers.hpp"

#include <gtest/gtest.h>

#include "cli/commands/local.hpp"

namespace tidewharf::cli::commands {
namespace {

using Multi = std::map<std::string, std::vector<std::string>>;
using Single = std::map<std::string, std::string>;

TEST(KeyValueLists, SplitAtTheFirstEquals) {
  EXPECT_FALSE(parse_filter_list({}).has_value());
  EXPECT_FALSE(parse_key_value_list({}).has_value());
  // Repeats of `a` gather in order, while `b=` keeps an empty value and `=v` an empty key.
  EXPECT_EQ(parse_filter_list({"a=1", "a=2", "b=", "x=y=z", "=v"}),
            (Multi{{"a", {"1", "2"}}, {"b", {""}}, {"x", {"y=z"}}, {"", {"v"}}}));
  // Here the last entry for `a` wins, and its value keeps the second "=" as `b=c`.
  EXPECT_EQ(parse_key_value_list({"a=1", "a=2", "a=b=c"}), (Single{{"a", "b=c"}}));
  // The second list shows that one bad entry fails the whole call even after a good one.
  for (const auto& entries : std::vector<std::vector<std::string>>{{"novalue"}, {"a=1", "novalue"}}) {
    try {
      parse_filter_list(entries);
      ADD_FAILURE() << "accepted";
    } catch (const CliError& e) {
      EXPECT_EQ(e.kind(), CliError::Kind::OtherError);
      EXPECT_EQ(e.message(), "expected KEY=VALUE, got `novalue`");
    }
  }
}

TEST(CreateReservation, UnsupportedHostsAndTheUnsettledMessage) {
  EXPECT_TRUE(is_create_reservation_unsupported(CliError::unknown_rpc("x")));
  EXPECT_TRUE(is_create_reservation_unsupported(
      CliError::daemon("invalid_param", "reservations are only supported on Apple Container hosts", {}, 400)));
  EXPECT_TRUE(is_create_reservation_unsupported(CliError::other("only supported on Apple Container")));
  // Refused for its capitals alone; the next case has the right words but an HTTP error kind.
  EXPECT_FALSE(is_create_reservation_unsupported(CliError::other("Only Supported On Apple Container")));
  EXPECT_FALSE(is_create_reservation_unsupported(CliError::http("only supported on Apple Container")));
  EXPECT_EQ(format_create_cleanup_unsettled("volume", "cancel_volume_create", "cleanup failed", "t1"),
            "volume create cleanup did not settle after 3 cancel attempts: cleanup failed; cleanup ownership is "
            "retained under attempt token `t1` \xE2\x80\x94 `tidewharf call cancel_volume_create "
            "'{\"attemptToken\":\"t1\"}'` retries it");
}

TEST(SchemaPath, NameAndFormatAreEncoded) {
  EXPECT_EQ(schema_request_path(std::nullopt, std::nullopt), "/v1/schema");
  EXPECT_EQ(schema_request_path(std::string("list_image"), std::string("mcp-tools")),
            "/v1/schema/list_image?format=mcp-tools");
  // The slash, the dots and the "?" are escaped, so the name stays one path segment and cannot
  // start a query of its own.
  EXPECT_EQ(schema_request_path(std::string("../x?y"), std::string("a&b=c d")),
            "/v1/schema/%2E%2E%2Fx%3Fy?format=a%26b%3Dc%20d");
  EXPECT_EQ(schema_request_path(std::nullopt, std::string("mcp-tools")), "/v1/schema?format=mcp-tools");
}

}  // namespace
}  // namespace tidewharf::cli::commands
