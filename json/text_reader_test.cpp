/*
 * Checks the tree reader against fixed expectations: exact error texts with line and column, the
 * nesting limit, number kinds at the edges of 64 bits, repeated keys and string decoding. Syntax
 * faults mostly go through error_of(), which turns the outcome of a parse into one string, so
 * tables of inputs can be compared in a loop. The last test walks a folder of documents beside the
 * source tree and holds the tree reader and the pull reader to the same verdict and the same error
 * text. The tests share no state and can run in any order.
 */
#include "json/text_reader.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "json/pull_reader.hpp"
#include "testing/paths.hpp"

namespace tidewharf::json {
namespace {

// Success gives "no error" rather than an empty string, so an input that is wrongly accepted shows
// up as a readable mismatch. Only Error is caught; another exception type would escape and fail
// the calling test.
std::string error_of(std::string_view text) {
  try {
    parse(text);
  } catch (const Error& e) {
    return e.what();
  }
  return "no error";
}

struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(JsonTextReader, SyntaxErrorsCarryTextAndPosition) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({,})", "key must be a string at line 1 column 2"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 7"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\xff\" ", "invalid unicode code point at line 1 column 3"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1ea", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e999]", "number out of range at line 1 column 9"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"[1,\n2,\n]", "trailing comma at line 3 column 1"},
      {"\n\n  x", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonTextReader, ErrorKeepsMessageAndPositionApart) {
  try {
    parse("[1,\n]");
    // FAIL() returns from the test instead of throwing, so the handler below sees only what
    // parse() threw.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "trailing comma");
    EXPECT_EQ(e.line(), 2u);
    EXPECT_EQ(e.column(), 1u);
    EXPECT_EQ(e.category(), Error::Category::Syntax);
  }
  try {
    parse("[");
    FAIL();
  } catch (const Error& e) {
    // Input that merely stops has a category of its own, which lets a caller tell a truncated
    // document from a malformed one.
    EXPECT_EQ(e.category(), Error::Category::Eof);
  }
  // An Error built without a position has the bare message as its what(), with no "at line"
  // suffix.
  EXPECT_STREQ(Error(Error::Category::Data, "missing field `a`").what(), "missing field `a`");
}

TEST(JsonTextReader, NestingIsLimitedTo128Levels) {
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_NO_THROW(parse(ok));
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 129");
  std::string objects;
  // Each level is five bytes, so the 129th brace is byte 128 * 5 + 1 = 641. The objects need no
  // closing, as the limit is hit before the end of the text is reached.
  for (int i = 0; i < 129; ++i) objects += R"({"a":)";
  EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 641");
}

TEST(JsonTextReader, NumbersKeepTheirKind) {
  using T = nlohmann::json::value_t;
  struct Case {
    std::string text;
    T type;
    // Compared as a double, which cannot tell 18446744073709551615 from 18446744073709551616: both
    // round to 2^64. For that pair only the type separates the rows, and the exact integers are
    // checked after the loop.
    double value;
  };
  const Case cases[] = {
      {"0", T::number_unsigned, 0},
      {"18446744073709551615", T::number_unsigned, 18446744073709551615.0},
      {"18446744073709551616", T::number_float, 18446744073709551616.0},
      {"-1", T::number_integer, -1},
      {"-9223372036854775808", T::number_integer, -9223372036854775808.0},
      {"-9223372036854775809", T::number_float, -9223372036854775809.0},
      {"1.0", T::number_float, 1.0},
      {"5E2", T::number_float, 500.0},
      {"1e-2", T::number_float, 0.01},
      {"123456789012345678901234567890", T::number_float, 1.2345678901234568e29},
      {"1e-400", T::number_float, 0.0},
      {"0.1", T::number_float, 0.1},
  };
  for (const auto& c : cases) {
    const auto v = parse(c.text);
    EXPECT_EQ(v.type(), c.type) << c.text;
    EXPECT_EQ(v.get<double>(), c.value) << c.text;
  }
  EXPECT_EQ(parse("18446744073709551615").get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ(parse("-9223372036854775808").get<std::int64_t>(), INT64_MIN);
  // -0.0 == 0.0 holds, so an equality check would miss a lost sign; signbit sees it. The sign must
  // also survive underflow, where -1e-400 becomes a negative zero instead of an error, unlike
  // 1e400, which is out of range.
  const auto minus_zero = parse("-0");
  EXPECT_EQ(minus_zero.type(), T::number_float);
  EXPECT_TRUE(std::signbit(minus_zero.get<double>()));
  EXPECT_TRUE(std::signbit(parse("-1e-400").get<double>()));
}

TEST(JsonTextReader, ObjectsHoldOneSortedMemberPerKeyAndTheLastWins) {
  // The repeated key changes from a number to an object, so the later value has to replace the
  // earlier one whole, whatever its type.
  const auto v = parse(R"({"b":1,"a":{"x":[]},"b":{"c":2}})");
  EXPECT_EQ(v.dump(), R"({"a":{"x":[]},"b":{"c":2}})");
  const auto o = parse_ordered(R"({"b":1,"a":2,"b":3})");
  EXPECT_EQ(o.dump(), R"({"b":3,"a":2})");
}

TEST(JsonTextReader, StringsDecodeEscapesAndKeepUtf8) {
  const auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC\uD83D\uDE00", "é€😀", ""])");
  EXPECT_EQ(v[0], "\"\\/\b\f\n\r\t");
  EXPECT_EQ(v[1], "é€😀");
  EXPECT_EQ(v[2], "é€😀");
  EXPECT_EQ(v[3], "");
  // Built with a length because the literal "\0" would convert to an empty string.
  EXPECT_EQ(parse(R"("\u0000")").get<std::string>(), std::string(1, '\0'));
  EXPECT_EQ(parse(" \t\r\n[ true , false , null ] \n").dump(), "[true,false,null]");
}

// The public JSON conformance documents: every y_ document is accepted, every
// n_ document refused, and i_ documents read either way without harm. The
// pull reader agrees with the tree reader on each.
TEST(JsonTextReader, ConformanceSuite) {
  const std::filesystem::path dir = testing::source_dir() / ".." / "shared" / "testdata" / "json-test-suite" / "test_parsing";
  // CI has the shared folder beside the clone: there, missing documents fail.
  if (!std::filesystem::is_directory(dir)) {
    if (testing::running_under_ci()) FAIL() << "conformance documents not found at " << dir;
    GTEST_SKIP() << "conformance documents not found at " << dir;
  }
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Binary mode keeps the bytes as stored, since line endings and invalid UTF-8 are part of what
    // is tested.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();
    // Empty means accepted. Each reader has its own try block, so the pull reader still runs on a
    // document the tree reader refused.
    std::string tree_error, pull_error;
    try {
      parse(text);
    } catch (const Error& e) {
      tree_error = e.what();
    }
    try {
      PullReader reader(text);
      reader.read_value();
      reader.finish();
    } catch (const Error& e) {
      pull_error = e.what();
    }
    // what() includes the position, so the readers must agree on where a fault lies as well as on
    // its text. For names with neither prefix below, this is the only check.
    EXPECT_EQ(tree_error, pull_error) << name;
    if (name.starts_with("y_")) {
      EXPECT_EQ(tree_error, "") << name;
    } else if (name.starts_with("n_")) {
      EXPECT_NE(tree_error, "") << name;
    }
    ++files;
  }
  // An empty or partly copied folder would otherwise pass, as the loop would have little or
  // nothing to check.
  EXPECT_GT(files, 300);
}

}  // namespace
}  // namespace tidewharf::json
