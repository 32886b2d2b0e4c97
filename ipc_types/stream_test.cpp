/*
 * Checks stream frames in both directions: as single lines written and read back, and as whole
 * bodies cut up by StreamFrameLineReader. The item type is a small local record, so the expected
 * texts depend on the envelope and not on a real payload. decode() and read_body() turn results
 * and errors alike into strings, which lets the tables state the outcome of good and bad input in
 * the same way.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ipc_types/stream.hpp"
#include "ipc_types/stream_frame_reader.hpp"
#include "json/record.hpp"

namespace tidewharf::ipc {
namespace {

// A data item with a reader of its own.
struct Sample {
  std::string id;
  friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace
}  // namespace tidewharf::ipc

// The specialization has to stand outside the unnamed namespace, in a namespace that encloses the
// template, and before the first use that would instantiate it for Sample.
template <>
inline constexpr auto tidewharf::json::record<tidewharf::ipc::Sample> =
    record_def<tidewharf::ipc::Sample>("Sample", field("id", &tidewharf::ipc::Sample::id));

namespace tidewharf::ipc {
namespace {

using Frame = StreamFrameEnvelope<Sample>;
using Kind = StreamFrameKind<Sample>;

// Each frame is written and then read back from the same text. The line feed inside "a\nb" must
// leave as a backslash and an n, since a raw one would cut the frame in two. The largest seq shows
// that all 64 bits survive, and absent details are left out, not written as null.
TEST(StreamFrameLine, OneCompactLinePerFrame) {
  const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  const std::vector<std::pair<Frame, std::string>> cases = {
      {{0, Kind::data({"a\nb"})}, R"({"seq":0,"type":"data","payload":{"id":"a\nb"}})"},
      {{7, Kind::heartbeat()}, R"({"seq":7,"type":"heartbeat"})"},
      {{8, Kind::dropped(3)}, R"({"seq":8,"type":"dropped","payload":{"count":3}})"},
      {{9, Kind::end()}, R"({"seq":9,"type":"end"})"},
      {{0, Kind::error({"not_found", "not found: web", std::nullopt})},
       R"({"seq":0,"type":"error","payload":{"code":"not_found","message":"not found: web"}})"},
      {{last, Kind::error({"c", "m", nlohmann::json{{"a", 1}}})},
       R"({"seq":18446744073709551615,"type":"error","payload":{"code":"c","message":"m","details":{"a":1}}})"},
  };
  for (const auto& [frame, text] : cases) {
    EXPECT_EQ(stream_frame_line(frame), text + "\n");
    EXPECT_EQ(json::read_text<Frame>(text), frame) << text;
  }
}

// Reads one line; gives the frame written back, or the error without its position.
std::string decode(std::string_view line) {
  try {
    // Writing the frame back puts the members in a fixed order and drops unknown ones, so
    // differently arranged lines can be compared.
    return json::to_text(json::read_text<Frame>(line));
  } catch (const json::ReadError& e) {
    // message() is used because what() adds the line and column, as the decode errors of
    // read_body() show.
    return e.message();
  }
}

TEST(StreamFrameLine, DecodesKindAndPayloadInEitherOrder) {
  // The payload may precede the type that decides how it is read. A heartbeat tolerates a null
  // payload but not {}, while data, dropped and error demand one. Type names are case-sensitive,
  // and the envelope, unlike many parameter records, is not read from an array.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"seq":3,"type":"heartbeat"})", R"({"seq":3,"type":"heartbeat"})"},
      {R"({"seq":3,"type":"heartbeat","payload":null})", R"({"seq":3,"type":"heartbeat"})"},
      {R"({"payload":{"count":5},"type":"dropped","seq":1})", R"({"seq":1,"type":"dropped","payload":{"count":5}})"},
      {R"({"seq":2,"type":"end","trace":[1,2]})", R"({"seq":2,"type":"end"})"},
      {R"({"type":"data","payload":{"id":"x","more":1},"seq":4})", R"({"seq":4,"type":"data","payload":{"id":"x"}})"},
      {R"({"seq":5,"type":"error","payload":{"message":"m","code":"c","details":null}})",
       R"({"seq":5,"type":"error","payload":{"code":"c","message":"m"}})"},
      {R"( {"seq":6,"type":"end"} )", R"({"seq":6,"type":"end"})"},
      // Rejected lines.
      {R"({"seq":1,"type":"data"})", "missing field `payload`"},
      {R"({"seq":1,"type":"dropped"})", "missing field `payload`"},
      {R"({"seq":1,"type":"error"})", "missing field `payload`"},
      {R"({"seq":1,"payload":{"id":"x"}})", "missing field `type`"},
      {R"({"type":"end"})", "missing field `seq`"},
      {R"({"seq":1,"type":"Data","payload":{"id":"x"}})",
       "unknown variant `Data`, expected one of `data`, `heartbeat`, `dropped`, `end`, `error`"},
      {R"({"seq":1,"type":"heartbeat","payload":{}})",
       "invalid type: map, expected unit variant StreamFrameKind::Heartbeat"},
      {R"({"seq":1,"type":"end","type":"end"})", "duplicate field `type`"},
      {R"({"seq":1,"type":"dropped","payload":{"count":1},"payload":{"count":2}})", "duplicate field `payload`"},
      {R"({"seq":1,"type":"dropped","payload":4})", "invalid type: integer `4`, expected struct StreamFrameDropped"},
      {R"({"seq":1,"type":"data","payload":{}})", "missing field `id`"},
      {R"({"seq":1,"type":"error","payload":{"code":"c"}})", "missing field `message`"},
      {R"([1,"end"])", "invalid type: sequence, expected struct StreamFrameEnvelope"},
      {R"("end")", "invalid type: string \"end\", expected struct StreamFrameEnvelope"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(decode(line), expected) << line;
}

// Feeds the chunks, then ends the body; gives each frame's text (without
// its line feed) and the error that finished the reader, in order.
std::vector<std::string> read_body(const std::vector<std::string>& chunks) {
  StreamFrameLineReader<Sample> reader;
  std::vector<std::string> out;
  try {
    // Every chunk is drained before the next one and before end(), because end() reports any bytes
    // still buffered as truncated, complete lines included.
    for (const auto& chunk : chunks) {
      reader.feed(chunk);
      while (auto frame = reader.next()) out.push_back(json::to_text(*frame));
    }
    reader.end();
  } catch (const StreamFrameReadError& e) {
    out.push_back(std::string(e.kind() == StreamFrameReadError::Kind::Decode ? "decode: " : "transport: ") +
                  e.what());
  }
  // Holds on both ways out: a decode error finishes the reader inside next(), and end() marks it
  // finished before it throws.
  EXPECT_TRUE(reader.finished());
  return out;
}

TEST(StreamFrameLineReader, CutsTheBodyIntoFramesAndNamesABrokenEnd) {
  const std::string end = R"({"seq":1,"type":"end"})";
  const std::string data = R"({"seq":0,"type":"data","payload":{"id":"a"}})";
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> items;
  };
  // In the first case 10 bytes arrive without a line feed, so next() gives none and resumes the
  // search at offset 10. Empty lines are skipped, but a lone carriage return is a line and fails
  // to decode. A data frame after the end frame clears the terminal state, so that body counts as
  // unended. An end frame lacking its line feed is 22 unfinished bytes, not a frame. After a
  // decode error the valid end frame behind it is not delivered.
  const std::vector<Case> cases = {
      {{data.substr(0, 10), data.substr(10) + "\n", end + "\n"}, {data, end}},
      {{data + "\n" + end + "\n"}, {data, end}},
      {{"\n" + data + "\n\n" + end + "\n"}, {data, end}},
      {{}, {"transport: daemon stream ended without a terminal frame"}},
      {{data + "\n"}, {data, "transport: daemon stream ended without a terminal frame"}},
      {{end + "\n" + data + "\n"}, {end, data, "transport: daemon stream ended without a terminal frame"}},
      {{data + "\n", end}, {data, "transport: daemon stream truncated mid-frame after 22 bytes"}},
      {{end + "\n", "{\"se"}, {end, "transport: daemon stream truncated mid-frame after 4 bytes"}},
      {{data + "\n\r\n" + end + "\n"}, {data, "decode: EOF while parsing a value at line 1 column 1"}},
      {{R"({"type":"end"})" "\n" + end + "\n"}, {"decode: missing field `seq` at line 1 column 14"}},
      {{end + " x\n"}, {"decode: trailing characters at line 1 column 24"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_body(c.chunks), c.items) << ::testing::PrintToString(c.chunks);
}

}  // namespace
}  // namespace tidewharf::ipc
