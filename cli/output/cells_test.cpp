/*
 * Checks the cell functions against literal JSON and numbers, with no fixture and no state shared
 * between tests. Larger groups are tables of inputs and expected texts walked by a loop that
 * prints the key or value on failure; the remaining cases are single comparisons. Fallbacks are
 * tested alongside the normal results.
 */
#include "cli/output/cells.hpp"

#include <gtest/gtest.h>

namespace tidewharf::cli::output {
namespace {

using nlohmann::json;

TEST(CellFormatting, ByteSizes) {
  // Covers both sides of each step between units. 1048575 is just under 1024 KiB, so it stays in
  // KiB and only rounding makes it 1024.0. 1280 is exactly 1.25 KiB and rounds to the even digit.
  // The largest entry shows that nothing follows TiB.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0 B"},          {1023, "1023 B"},       {1024, "1.0 KiB"},
      {1280, "1.2 KiB"},   {1536, "1.5 KiB"},      {1048575, "1024.0 KiB"},
      {1048576, "1.0 MiB"}, {2147483648, "2.0 GiB"}, {1125899906842624, "1024.0 TiB"},
      {-1, "-"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

TEST(CellFormatting, MemberRules) {
  const auto item = json::parse(R"({"s":"x","e":"","b":false,"i":-2,"f":3.0,"big":18446744073709551615,
      "n":null,"arr":["a",3,"b"],"empty":[],"obj":{"b":1,"a":2},"ips":[{"ip":"10.0.0.1","port":5}]})");
  // Expected results for one key: `text` from string_field_cell, `flag` from bool_field_cell,
  // `integer` from integer_field_cell, `any` from field_text_cell, `list` from string_list_cell
  // and `count` from integer_field.
  struct Case {
    std::string key;
    std::string text, flag, integer, any, list;
    std::int64_t count;
  };
  // Rows worth noting: 3.0 is no whole number although it has no fraction; `big` exceeds the
  // signed range, so only field_text_cell shows it; `arr` loses its 3 in the list column; `obj` is
  // written with sorted keys.
  const std::vector<Case> cases = {
      {"s", "x", "-", "-", "x", "-", 0},
      {"e", "", "-", "-", "", "-", 0},
      {"b", "-", "false", "-", "false", "-", 0},
      {"i", "-", "-", "-2", "-2", "-", -2},
      {"f", "-", "-", "-", "3.0", "-", 0},
      {"big", "-", "-", "-", "18446744073709551615", "-", 0},
      {"n", "-", "-", "-", "-", "-", 0},
      {"arr", "-", "-", "-", "a,3,b", "a,b", 0},
      {"empty", "-", "-", "-", "-", "-", 0},
      {"obj", "-", "-", "-", R"({"a":2,"b":1})", "-", 0},
      {"ips", "-", "-", "-", "10.0.0.1", "-", 0},
      {"missing", "-", "-", "-", "-", "-", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(string_field_cell(item, c.key), c.text) << c.key;
    EXPECT_EQ(bool_field_cell(item, c.key), c.flag) << c.key;
    EXPECT_EQ(integer_field_cell(item, c.key), c.integer) << c.key;
    EXPECT_EQ(field_text_cell(item, c.key), c.any) << c.key;
    EXPECT_EQ(string_list_cell(item, c.key), c.list) << c.key;
    EXPECT_EQ(integer_field(item, c.key), c.count) << c.key;
  }
  // A value that is no object has no members at all.
  EXPECT_EQ(string_field_cell(json("x"), "s"), "-");
}

TEST(CellFormatting, ValueTextAndPorts) {
  EXPECT_EQ(value_text(json::parse(R"({"port":80})")), "80/TCP");
  EXPECT_EQ(value_text(json::parse(R"({"port":80,"protocol":"udp"})")), "80/udp");
  // As a bare value null is written out, while field_text_cell shows a null member as "-".
  EXPECT_EQ(value_text(json()), "null");
  EXPECT_EQ(value_text(json(2.5)), "2.5");
  const auto ports = json::parse(R"([{"port":80,"protocol":"TCP"},{"port":443,"protocol":"TCP"}])");
  EXPECT_EQ(port_list_cell(&ports), "80/TCP, 443/TCP");
  const auto odd = json::parse(R"([{"port":53},{"protocol":"UDP"},"x"])");
  // The three entries lack the protocol, the port, and both; the string "x" is no object, so
  // neither lookup finds anything.
  EXPECT_EQ(port_list_cell(&odd), "53/-, 0/UDP, 0/-");
  const auto none = json::array();
  EXPECT_EQ(port_list_cell(&none), "-");
  EXPECT_EQ(port_list_cell(nullptr), "-");
}

TEST(CellFormatting, SpecialCells) {
  EXPECT_EQ(container_name_cell(json::parse(R"({"names":["//web"]})"), "names"), "web");
  // The name is present but consists of the slash alone, so the cell is empty and not the
  // fallback.
  EXPECT_EQ(container_name_cell(json::parse(R"({"names":["/"]})"), "names"), "");
  EXPECT_EQ(container_name_cell(json::parse(R"({"names":[]})"), "names"), "-");
  EXPECT_EQ(container_name_cell(json::parse(R"({"names":[3]})"), "names"), "-");
  EXPECT_EQ(scope_cell(json::parse(R"({"namespaced":false})")), "Cluster");
  EXPECT_EQ(scope_cell(json::parse(R"({"namespaced":true})")), "Namespaced");
  EXPECT_EQ(scope_cell(json::object()), "-");
  EXPECT_EQ(probe_result_cell(json::parse(R"({"targetProbe":{"result":"unknown"}})")), "unknown");
  EXPECT_EQ(probe_result_cell(json::parse(R"({"targetProbe":{"result":"unknown","reason":"timeout"}})")),
            "unknown:timeout");
  EXPECT_EQ(probe_result_cell(json::parse(R"({"targetProbe":{"result":"unknown","reason":"-"}})")), "unknown");
  // The reason is left out because the result is not `unknown`.
  EXPECT_EQ(probe_result_cell(json::parse(R"({"targetProbe":{"result":"ok","reason":"x"}})")), "ok");
  EXPECT_EQ(probe_result_cell(json::object()), "-");

  // Signed, fractional and unsigned numbers each take their own branch in latency_cell; the string
  // "5" is not converted.
  const std::vector<std::pair<json, std::string>> latencies = {
      {json(0), "0.0 ms"}, {json(12.345), "12.3 ms"}, {json(-1), "timeout"}, {json(7u), "7.0 ms"}, {json("5"), "-"}};
  for (const auto& [value, text] : latencies) EXPECT_EQ(latency_cell(&value), text) << value;
  EXPECT_EQ(latency_cell(nullptr), "-");

  EXPECT_EQ(short_id("abc"), "abc");
  EXPECT_EQ(short_id(""), "-");
  EXPECT_EQ(short_id(std::string(64, 'f')), std::string(12, 'f'));
  // Counts letters, not bytes: a cut after twelve bytes would leave only six of these.
  EXPECT_EQ(short_id("ééééééééééééé"), "éééééééééééé");

  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(split_image_ref("nginx:1.27"), (P{"nginx", "1.27"}));
  EXPECT_EQ(split_image_ref("localhost:5000/app"), (P{"localhost", "5000/app"}));
  EXPECT_EQ(split_image_ref("plain"), (P{"plain", "<none>"}));
  // A colon with nothing after it differs from no colon at all, as in the case above.
  EXPECT_EQ(split_image_ref("end:"), (P{"end", ""}));
}

}  // namespace
}  // namespace tidewharf::cli::output
