/*
 * Checks the JSON text writer in two ways: against exact expected text, and by parsing that text
 * back and comparing the value. The float tests pair a table of chosen layouts with a seeded
 * random sweep. The others cover non-finite numbers, string escapes, the compact and indented
 * forms, and member order for both nlohmann value types.
 */
#include "json/writer.hpp"

#include <cmath>
#include <cstring>
#include <random>
#include <limits>

#include <gtest/gtest.h>

#include "json/text_reader.hpp"

namespace tidewharf::json {
namespace {

TEST(JsonWriter, FloatsAreShortestRoundTripWithAFractionOrExponent) {
  // The rows pin where the layout switches: 1e15 is still written out in full while 1e16 takes an
  // exponent, and 1e-5 stays plain while 1e-6 does not.
  const std::pair<double, std::string> cases[] = {
      {12.0, "12.0"},
      {-1.0, "-1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {2375.0, "2375.0"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e20, "1e20"},
      {1e21, "1e21"},
      {1.5e300, "1.5e300"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(format_float(value), text);
    EXPECT_EQ(write(nlohmann::json(value)), text);
    const auto back = parse(text);
    // Whole values need their ".0" for this: a bare 12 would read back as an integer, not a float.
    EXPECT_EQ(back.type(), nlohmann::json::value_t::number_float) << text;
    EXPECT_EQ(back.get<double>(), value) << text;
    // -0.0 == 0.0 holds, so the comparison above cannot notice a lost minus sign.
    EXPECT_EQ(std::signbit(back.get<double>()), std::signbit(value)) << text;
  }
}

TEST(JsonWriter, EveryFiniteFloatReadsBackExactly) {
  // The fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 rng(99);
  for (int i = 0; i < 20000; ++i) {
    double d;
    const std::uint64_t bits = rng();
    // Random bit patterns reach subnormals and extreme exponents that arithmetic on ordinary
    // numbers would rarely produce. NaN and infinity turn up too and are skipped, since they have
    // no number form to read back.
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    const std::string text = format_float(d);
    ASSERT_EQ(parse(text).get<double>(), d) << text;
    // Scaled values cover the plain decimal layouts too.
    const double plain = static_cast<double>(rng() % 100000000) / static_cast<double>(1 + rng() % 100000);
    ASSERT_EQ(parse(format_float(plain)).get<double>(), plain) << format_float(plain);
  }
}

TEST(JsonWriter, NonFiniteFloatsAreWrittenAsNull) {
  const nlohmann::json v = {std::nan(""), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
  EXPECT_EQ(write(v), "[null,null,null]");
}

TEST(JsonWriter, StringsEscapeOnlyWhatJsonRequires) {
  // The control-character row passes its length, because a plain literal would end at the leading
  // NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f é € 😀 \xe2\x80\xa8", "\"\x7f é € 😀 \xe2\x80\xa8\""},
      // Long runs go eight bytes at a time: escapes at a word's first and
      // last byte, between words, and right at the end must not slip by.
      {"\"bcdefgh01234567\\", R"("\"bcdefgh01234567\\")"},
      {"abcdefg\nabcdefgh\tabcdefghabcdefg\x01", R"("abcdefg\nabcdefgh\tabcdefghabcdefg\u0001")"},
      {"plain text longer than a word: é and more", "\"plain text longer than a word: é and more\""},
  };
  for (const auto& [text, written] : cases) {
    EXPECT_EQ(quote_string(text), written);
    EXPECT_EQ(parse(written).get<std::string>(), text);
  }
}

TEST(JsonWriter, CompactAndPrettyForms) {
  // The input names "b" before "a"; the expected texts have the keys sorted, as nlohmann::json
  // stores them.
  const auto v = parse(R"({"b":[1,-2,{},[]],"a":{"x":null,"y":true},"c":"s"})");
  EXPECT_EQ(write(v), R"({"a":{"x":null,"y":true},"b":[1,-2,{},[]],"c":"s"})");
  EXPECT_EQ(write_pretty(v),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": null,\n"
            "    \"y\": true\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    -2,\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"c\": \"s\"\n"
            "}");
  EXPECT_EQ(write_pretty(nlohmann::json::array()), "[]");
  EXPECT_EQ(write_pretty(nlohmann::json::object()), "{}");
  // The largest unsigned and smallest signed 64-bit values. Passing the first through a double
  // would round it to 18446744073709551616.
  EXPECT_EQ(write(nlohmann::json(18446744073709551615ull)), "18446744073709551615");
  EXPECT_EQ(write(nlohmann::json(INT64_MIN)), "-9223372036854775808");
}

TEST(JsonWriter, OrderedValuesKeepDeclarationOrder) {
  nlohmann::ordered_json v;
  v["zeta"] = 1;
  v["alpha"] = nlohmann::ordered_json::array({1.0, "x"});
  EXPECT_EQ(write(v), R"({"zeta":1,"alpha":[1.0,"x"]})");
  EXPECT_EQ(write_pretty(v), "{\n  \"zeta\": 1,\n  \"alpha\": [\n    1.0,\n    \"x\"\n  ]\n}");
  // The text already in the buffer must survive: write_to appends.
  std::string out = "x=";
  write_to(out, v);
  EXPECT_EQ(out, R"(x={"zeta":1,"alpha":[1.0,"x"]})");
}

}  // namespace
}  // namespace tidewharf::json
