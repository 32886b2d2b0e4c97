/*
 * Tests the reader through a small hand-written record reader and through direct calls.
 * read_target accepts the record as an object or as an array, and read_error turns its outcome
 * into text, so the table of cases can compare message, line and column at once. The later tests
 * cover tokens, subtrees, the nesting limit, and what skipping leaves unchecked.
 */
#include "json/pull_reader.hpp"

#include <gtest/gtest.h>

#include "json/describe.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::json {
namespace {

// A reader for {"name": string (required), "port": u16 (optional)} written
// the way the record machinery uses the pull reader.
struct Target {
  std::string name;
  std::optional<std::uint16_t> port;
};

// The token is consumed before it is judged, so a wrong scalar is reported just after its last
// character. An array is not consumed, so {"name":"a","port":[1]} fails at column 19, before the
// bracket.
std::uint16_t read_u16(PullReader& r) {
  const Token t = r.read_token();
  if (t.kind != ValueKind::Number || t.number.kind == Number::Kind::Float) {
    r.fail(invalid_type(describe(t), "u16"));
  }
  // The sign is tested first, so u is compared only for an unsigned number. 70000 and -1 are
  // numbers of the right type but out of range, hence an invalid value and not an invalid type.
  if (t.number.kind == Number::Kind::Signed || t.number.u > 65535) r.fail(invalid_value(describe(t), "u16"));
  return static_cast<std::uint16_t>(t.number.u);
}

Target read_target(PullReader& r) {
  Target target;
  bool have_name = false;
  if (r.peek() == ValueKind::Array) {
    r.begin_array();
    // next_element stopped at the "]", which fail_closing_array steps over, so [] is reported at
    // column 2.
    if (!r.next_element()) r.fail_closing_array(invalid_length(0, "struct Target with 2 elements"));
    target.name = r.read_token().string;
    if (!r.next_element()) r.fail_closing_array(invalid_length(1, "struct Target with 2 elements"));
    target.port = read_u16(r);
    // Called without a last next_element, so a third element fails here as trailing characters.
    r.end_array();
    return target;
  }
  // read_token consumes a scalar before fail takes the position, which puts the error for "x" at
  // column 3.
  if (r.peek() != ValueKind::Object) r.fail(invalid_type(describe(r.read_token()), "struct Target"));
  r.begin_object();
  while (auto key = r.next_key()) {
    if (*key == "name") {
      // Checked before the value is read, while the colon is still pending, so the position is the
      // end of the second key: column 24 in the case below.
      if (have_name) r.fail_closing_object(duplicate_field("name"));
      const Token t = r.read_token();
      if (t.kind != ValueKind::String) r.fail(invalid_type(describe(t), "a string"));
      target.name = t.string;
      have_name = true;
    } else if (*key == "port") {
      target.port = read_u16(r);
    } else {
      // An unknown member must still be consumed, or next_key would meet its colon instead of a
      // comma or brace.
      r.skip_value();
    }
  }
  // The loop ended at "}", so the error is placed just after that brace.
  if (!have_name) r.fail_closing_object(missing_field("name"));
  r.end_object();
  return target;
}

std::string read_error(std::string_view text) {
  try {
    PullReader r(text);
    read_target(r);
    // Without this call, text after a complete record, as in the case ending in " x", would go
    // unnoticed.
    r.finish();
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

TEST(JsonPullReader, RecordErrorsAreReportedWhereTheTextHasThem) {
  // Errors raised by the record reader count the bytes consumed, and syntax errors point at the
  // offending character. In {"name" "a"} 8 bytes are consumed and the colon is missed at column 9.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"x":"abcd"})", "missing field `name` at line 1 column 12"},
      {"{\"x\":1\n }", "missing field `name` at line 2 column 2"},
      {R"({"p":1,"name":"a","name":"b"})", "duplicate field `name` at line 1 column 24"},
      {R"({"name":"a","port":"x"})", "invalid type: string \"x\", expected u16 at line 1 column 22"},
      {R"({"name":"a","port":8080.0})", "invalid type: floating point `8080.0`, expected u16 at line 1 column 25"},
      {R"({"name":"a","port":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 24"},
      {R"({"name":"a","port":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 21"},
      {R"({"name":"a","port":[1]})", "invalid type: sequence, expected u16 at line 1 column 19"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"("x")", "invalid type: string \"x\", expected struct Target at line 1 column 3"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      {R"(["a"])", "invalid length 1, expected struct Target with 2 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Target with 2 elements at line 1 column 2"},
      {R"(["a",1,2])", "trailing characters at line 1 column 8"},
      {R"(["a",1,])", "trailing comma at line 1 column 8"},
      {R"(["a",1)", "EOF while parsing a list at line 1 column 6"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name":"a" "port":1})", "expected `,` or `}` at line 1 column 13"},
      {R"({"other":[1,]})", "expected value at line 1 column 13"},
      {R"({"other":{"a" 1}})", "expected `:` at line 1 column 15"},
      {R"({"other":[1 2]})", "expected `,` or `]` at line 1 column 13"},
      {R"({"other":{"a":1)", "EOF while parsing an object at line 1 column 15"},
      {R"({"other":-})", "invalid number at line 1 column 11"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(read_error(text), error) << text;
}

TEST(JsonPullReader, ReadsRecordsInDocumentOrder) {
  // 1e400000 is beyond the range of a double but sits in a skipped member, where numbers are not
  // converted. The port comes before the name to show that member order is free.
  PullReader r(R"( {"other":[{"deep":[null,true,"\u00e9"]},1e400000],"port":22,"name":"web"} )");
  const Target t = read_target(r);
  r.finish();
  EXPECT_EQ(t.name, "web");
  EXPECT_EQ(t.port, 22);
  PullReader a(R"(["db", 5432])");
  EXPECT_EQ(read_target(a).port, 5432);
}

TEST(JsonPullReader, TokensKeepKindAndContent) {
  PullReader r(R"([null, true, false, 7, -7, 7.5, "s\n", [], {}])");
  r.begin_array();
  std::vector<std::string> seen;
  while (r.next_element()) {
    const ValueKind kind = r.peek();
    if (kind == ValueKind::Array || kind == ValueKind::Object) {
      seen.push_back(describe(r.read_token()));
      // read_token gave just the kind, so the container is still unread; without the skip,
      // next_element would find its bracket where a comma belongs.
      r.skip_value();
    } else {
      seen.push_back(describe(r.read_token()));
    }
  }
  r.end_array();
  r.finish();
  const std::vector<std::string> want = {"null", "boolean `true`", "boolean `false`", "integer `7`",
                                         "integer `-7`", "floating point `7.5`", "string \"s\\n\"",
                                         "sequence", "map"};
  EXPECT_EQ(seen, want);
}

TEST(JsonPullReader, ReadValueBuildsTheSubtree) {
  PullReader r(R"({"config":{"b":[1,-2,0.5],"a":"x","b":null},"n":1})");
  r.begin_object();
  ASSERT_EQ(r.next_key(), "config");
  // The key "b" appears twice in the text, and the tree keeps the later value, null.
  EXPECT_EQ(r.read_value().dump(), R"({"a":"x","b":null})");
  ASSERT_EQ(r.next_key(), "n");
  EXPECT_EQ(r.read_token().number.u, 1u);
  EXPECT_EQ(r.next_key(), std::nullopt);
  r.end_object();
  r.finish();
  // The text is 50 bytes long and all of it is consumed.
  EXPECT_EQ(r.position(), (Position{1, 50}));
}

// Shows both sides of the limit: 200 nested arrays can be skipped, but begin_array counts the open
// ones and refuses the 129th.
TEST(JsonPullReader, NestingLimitCountsOpenContainers) {
  std::string text(200, '[');
  text += std::string(200, ']');
  PullReader skipping(text);
  skipping.skip_value();  // a skipped value is only checked for syntax
  skipping.finish();

  // 129 arrays inside one another; the loop opens 128, so the next bracket is the one at column
  // 129.
  const std::string nested = std::string(128, '[') + "[]" + std::string(128, ']');
  PullReader r(nested);
  for (int i = 0; i < 128; ++i) {
    r.begin_array();
    ASSERT_TRUE(r.next_element());
  }
  try {
    r.begin_array();
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "recursion limit exceeded at line 1 column 129");
  }
}

TEST(JsonPullReader, SkippedStringsAreCheckedForFormOnly) {
  // The string holds a lone low surrogate escape and a byte that is never valid in UTF-8. Skipping
  // passes over both, while parse rejects the escape alone in the last check.
  PullReader r("[\"\\uDC00\xff\", 1]");
  r.begin_array();
  ASSERT_TRUE(r.next_element());
  r.skip_value();
  ASSERT_TRUE(r.next_element());
  r.skip_value();
  EXPECT_FALSE(r.next_element());
  r.end_array();
  EXPECT_THROW(parse("[\"\\uDC00\"]"), Error);
}

TEST(JsonPullReader, BeginOnTheWrongKindIsACallerFault) {
  // The text is valid JSON, so asking for an object here raises std::logic_error, not a syntax
  // error with a position.
  PullReader r("1");
  EXPECT_THROW(r.begin_object(), std::logic_error);
}

}  // namespace
}  // namespace tidewharf::json
