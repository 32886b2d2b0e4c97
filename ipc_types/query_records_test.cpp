/*
 * Checks that records can be read from a URL query string as well as from JSON. Values arrive as
 * percent-encoded text, so the cases cover decoding, conversion to numbers and repeated or missing
 * fields.
 */
#include <gtest/gtest.h>

#include "json/query_source.hpp"

#include "ipc_types/schema_query.hpp"
#include "ipc_types/terminal.hpp"

namespace tidewharf::ipc {
namespace {

using json::read_query;
using json::ReadError;

// Turns the outcome into text so failures fit in a table. A query that reads gives "read", which
// matches no expected error and so fails the comparison.
std::string read_error(std::string_view query) {
  try {
    read_query<OpenTerminalSessionParams>(query);
  } catch (const ReadError& e) {
    return e.what();
  }
  return "read";
}

TEST(QuerySource, ReadsTerminalParametersFromTheQuery) {
  const auto read = read_query<OpenTerminalSessionParams>("containerId=web&shell=%2Fbin%2Fsh&cols=80&rows=24");
  EXPECT_EQ(read, (OpenTerminalSessionParams{"web", "/bin/sh", std::nullopt, 80, 24}));
  // An empty user is an empty string and not none, "+" decodes to a space, and the malformed %zz
  // does no harm in an unknown field.
  const auto with_user = read_query<OpenTerminalSessionParams>("user=&containerId=a+b&shell=sh&cols=65535&rows=0&x=%zz");
  EXPECT_EQ(with_user, (OpenTerminalSessionParams{"a b", "sh", std::string(), 65535, 0}));

  // -1 is an integer out of range, but %2B8 decodes to "+8", which does not count as a number at
  // all.
  const std::pair<const char*, const char*> failures[] = {
      {"containerId=a&shell=sh&cols=80&rows=24&rows=25", "duplicate field `rows`"},
      {"containerId=a&shell=sh&cols=65536&rows=24", "invalid value: integer `65536`, expected u16"},
      {"containerId=a&shell=sh&cols=-1&rows=24", "invalid value: integer `-1`, expected u16"},
      {"containerId=a&shell=sh&cols=wide&rows=24", "invalid type: string \"wide\", expected u16"},
      {"containerId=a&shell=sh&cols=&rows=24", "invalid type: string \"\", expected u16"},
      {"containerId=a&shell=sh&cols=%2B8&rows=24", "invalid type: string \"+8\", expected u16"},
      // Required fields are missed in declared order.
      {"containerId=a", "missing field `shell`"},
      {"shell=sh&cols=1&rows=1", "missing field `containerId`"},
      {"containerId=a&shell=sh&rows=1", "missing field `cols`"},
      {"", "missing field `containerId`"},
  };
  for (const auto& [query, error] : failures) EXPECT_EQ(read_error(query), error) << query;
}

TEST(QuerySource, SchemaQueryTakesOneFormat) {
  EXPECT_EQ(read_query<SchemaQuery>("format=mcp-tools&other=1").format, "mcp-tools");
  EXPECT_EQ(read_query<SchemaQuery>("").format, std::nullopt);
  EXPECT_THROW(read_query<SchemaQuery>("format=a&format=b"), ReadError);
}

}  // namespace
}  // namespace tidewharf::ipc
