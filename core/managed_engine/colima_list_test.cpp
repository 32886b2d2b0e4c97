/*
 * Pins down which lines read as a row and with what error the others fail, then checks that the
 * list parser drops the failing ones. The single-line cases go through row, which turns either
 * outcome into text.
 */
#include "core/managed_engine/colima_list.hpp"

#include <gtest/gtest.h>

#include "json/record_error.hpp"

namespace tidewharf::core::managed_engine {
namespace {

// Gives the record written back as JSON, or the error's message, so that one table can hold both
// kinds of case.
std::string row(std::string_view line) {
  try {
    return json::to_text(deserialize_colima_list_entry(line));
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

TEST(ColimaList, ReadsOneRowPerLine) {
  // Just "name" is required. A null is accepted for the optional numbers but not for the status
  // string, unknown fields are ignored, and an array fills the fields in order of declaration.
  // 4294967296 is one more than a 32-bit unsigned number can hold. Columns count from 1 up to
  // where reading stopped: the repeated "name" key ends at column 18.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"name": "default", "status": "Running", "cpus": 2, "memory": 2147483648, "disk": 64424509440})",
       R"({"name":"default","status":"Running","cpus":2,"memory":2147483648,"disk":64424509440})"},
      {R"({"name":"x"})", R"({"name":"x","status":"","cpus":null,"memory":null,"disk":null})"},
      {R"({"name":"x","arch":"aarch64","runtime":{"kind":"docker"},"cpus":null})",
       R"({"name":"x","status":"","cpus":null,"memory":null,"disk":null})"},
      {R"({"status":"Running"})", "missing field `name` at line 1 column 20"},
      {R"({"name":"x","name":"y"})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"x","status":null})", "invalid type: null, expected a string at line 1 column 25"},
      {R"({"name":"x","cpus":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {R"({"name":"x","cpus":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {R"({"name":"x","memory":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 24"},
      {R"(["x"])", R"({"name":"x","status":"","cpus":null,"memory":null,"disk":null})"},
      {R"(["x","Stopped",1,2,3])", R"({"name":"x","status":"Stopped","cpus":1,"memory":2,"disk":3})"},
      {R"([])", "invalid length 0, expected struct ColimaListEntry with 5 elements at line 1 column 2"},
      {R"({"name":"x"} {})", "trailing characters at line 1 column 14"},
      {"INFO[0000] starting", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(row(line), expected) << line;
}

TEST(ColimaList, SkipsLinesThatAreNoRows) {
  // Of five lines, the banner, the object without a name and the empty line are dropped. The first
  // row ends in a carriage return and line feed, the last in neither, and both must be read.
  const auto rows = parse_colima_list(
      "WARN[0000] a banner line\n"
      "{\"name\": \"default\", \"status\": \"Running\", \"cpus\": 2, \"memory\": 2147483648, \"disk\": 64424509440}\r\n"
      "{\"status\": \"Running\"}\n"
      "\n"
      "{\"name\": \"work\", \"status\": \"Stopped\"}");
  ASSERT_EQ(rows.size(), 2u);
  // The memory and disk values need 64 bits in general: this disk size is far above the 32-bit
  // range.
  EXPECT_EQ(rows[0], (ColimaListEntry{"default", "Running", 2, 2147483648u, 64424509440u}));
  EXPECT_EQ(rows[1], (ColimaListEntry{"work", "Stopped", std::nullopt, std::nullopt, std::nullopt}));
  // Empty output does not enter the loop at all, while the next case enters it and fails on its
  // one line.
  EXPECT_TRUE(parse_colima_list("").empty());
  EXPECT_TRUE(parse_colima_list("no machines\n").empty());
}

}  // namespace
}  // namespace tidewharf::core::managed_engine
