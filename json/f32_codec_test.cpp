/*
 * Checks that a float held in a record is written as its shortest text and read back unchanged. A
 * small record with one optional float goes through the writers and read_text, so the codec is
 * tested the way records use it.
 */
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "json/f32_codec.hpp"
#include "json/record.hpp"
#include "json/value_text.hpp"
#include "json/writer.hpp"

namespace tidewharf::json {
namespace {

struct Share {
  std::optional<float> part;
};

}  // namespace

// The unnamed namespace is closed before this, since a specialization must stand in a namespace
// that encloses its template.
template <>
inline constexpr auto record<Share> = record_def<Share>("Share", field("part", &Share::part));

namespace {

TEST(F32Codec, WritesTheShortestTextOfTheSingleValue) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {static_cast<float>(1.0 / 3.0 * 100.0), "33.333332"},  // the double would print 33.33333206176758
      {0.1f, "0.1"},
      {50.0f, "50.0"},
      {125.5f, "125.5"},
      {1e-7f, "1e-7"},
      {3.4028235e38f, "3.4028235e38"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::nanf(""), "null"},
  };
  for (const auto& c : cases) {
    const Share share{c.value};
    const std::string expected = std::string("{\"part\":") + c.text + "}";
    EXPECT_EQ(to_text(share), expected) << c.text;
    EXPECT_EQ(write(to_value(share)), expected) << c.text;
    EXPECT_EQ(to_value_text(share), expected) << c.text;
  }
}

TEST(F32Codec, ReadsAnyNumberBackToTheSameSingleValue) {
  for (const float v : {33.333332f, 0.1f, 1e-7f, -2.5f}) {
    const Share share = read_text<Share>(to_text(Share{v}));
    ASSERT_TRUE(share.part.has_value());
    EXPECT_EQ(*share.part, v);
  }
  EXPECT_EQ(read_text<Share>(R"({"part":7})").part, 7.0f);
  // f32_codec::read has no case for null, so the optional has to take it; a written infinity
  // therefore reads back as empty.
  EXPECT_EQ(read_text<Share>(R"({"part":null})").part, std::nullopt);
  try {
    read_text<Share>(R"({"part":"7"})");
    FAIL() << "a string is not a number";
  } catch (const ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("expected f32"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tidewharf::json
