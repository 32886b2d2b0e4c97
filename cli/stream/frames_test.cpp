/*
 * Checks the JSON form of stream frames in both directions: lines are read into envelopes and
 * written back, and the results are compared as exact text. The decode helper folds success and
 * failure into one string, so both tables have the same shape, and a line that unexpectedly parses
 * or fails shows up as a text mismatch. The remaining tests cover the member order of payloads,
 * the CliError made from an error frame and the parsing of the heartbeat setting.
 */
#include "cli/stream/frames.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "ipc_types/container_stream.hpp"
#include "ipc_types/image_progress.hpp"

namespace tidewharf::cli::stream {
namespace {

using Frame = Envelope<ipc::PullImageProgress>;

// The re-encoded line, or the failure text without its position (which
// must be there, as " at line L column C").
std::string decode(const std::string& line) {
  try {
    return encode_stream_frame(deserialize_envelope<ipc::PullImageProgress>(line));
  } catch (const CliError& e) {
    // A non-fatal check: with another kind of error the test fails, but the text is still returned
    // and compared by the caller.
    EXPECT_EQ(e.kind(), CliError::Kind::JsonError);
    // Anchored at the end, so a position counts only as the suffix of the message. Static, so the
    // pattern is built once for all lines.
    static const std::regex position(" at line [0-9]+ column [0-9]+$");
    const std::string message = e.message();
    EXPECT_TRUE(std::regex_search(message, position)) << message;
    return std::regex_replace(message, position, "");
  }
}

TEST(StreamFrames, DecodesEveryKindAndReencodesIt) {
  // The reader accepts more than the writer produces: members may come in any order, unknown ones
  // are dropped, blanks around the object are allowed, and a null payload on a heartbeat counts as
  // absent. An error payload may also be an array of code, message and details. With two elements
  // the details stay none and are not written, while an empty array given as details is a value
  // and is kept. The seq 18446744073709551615 is the largest 64-bit value and has to come back
  // digit for digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"seq":1,"type":"heartbeat"})", R"({"seq":1,"type":"heartbeat"})"},
      {R"({"seq":1,"type":"heartbeat","payload":null})", R"({"seq":1,"type":"heartbeat"})"},
      {R"( {"seq":2,"type":"end"} )", R"({"seq":2,"type":"end"})"},
      {R"({"payload":{"count":3},"seq":9,"type":"dropped"})", R"({"seq":9,"type":"dropped","payload":{"count":3}})"},
      {R"({"seq":1,"type":"dropped","payload":{"count":3,"why":"slow"}})",
       R"({"seq":1,"type":"dropped","payload":{"count":3}})"},
      // A data payload is written as its record: every member, absent as null.
      {R"({"seq":4,"type":"data","payload":{"status":"Downloading","id":"a1"},"extra":[1]})",
       R"({"seq":4,"type":"data","payload":{"status":"Downloading","progress":null,"progressDetail":null,"id":"a1","error":null}})"},
      {R"({"seq":18446744073709551615,"type":"end"})", R"({"seq":18446744073709551615,"type":"end"})"},
      // The member named "data" is not the payload, and is ignored.
      {R"({"seq":1,"type":"heartbeat","data":{}})", R"({"seq":1,"type":"heartbeat"})"},
      {R"({"seq":5,"type":"error","payload":["boom","it broke"]})",
       R"({"seq":5,"type":"error","payload":{"code":"boom","message":"it broke"}})"},
      {R"({"seq":5,"type":"error","payload":["boom","it broke",{"n":1}]})",
       R"({"seq":5,"type":"error","payload":{"code":"boom","message":"it broke","details":{"n":1}}})"},
      {R"({"seq":5,"type":"error","payload":{"code":"c","message":"m","details":null}})",
       R"({"seq":5,"type":"error","payload":{"code":"c","message":"m"}})"},
      {R"({"seq":5,"type":"error","payload":{"code":"c","message":"é\u0001\"","details":[]}})",
       "{\"seq\":5,\"type\":\"error\",\"payload\":{\"code\":\"c\",\"message\":\"é\\u0001\\\"\",\"details\":[]}}"},
  };
  for (const auto& [line, written] : cases) EXPECT_EQ(decode(line), written) << line;
}

TEST(StreamFrames, FailureTexts) {
  // Apart from the position the texts are compared whole, so rewording a reader message breaks
  // this table. The seq must be an unsigned integer: -1, 1.0 and "1" each fail with their own
  // text. Type names are case-sensitive, and a repeated seq, type or payload is an error instead
  // of the last one winning. A heartbeat rejects even an empty object, dropped takes only an
  // object, and an error array must have two or three elements, so one and four fail with
  // different length texts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"7", "invalid type: integer `7`, expected struct Envelope"},
      {R"([1,"end"])", "invalid type: sequence, expected struct Envelope"},
      {R"({"type":"end"})", "missing field `seq`"},
      {R"({"seq":1,"seq":2,"type":"end"})", "duplicate field `seq`"},
      {R"({"seq":-1,"type":"end"})", "invalid value: integer `-1`, expected u64"},
      {R"({"seq":1.0,"type":"end"})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"seq":"1","type":"end"})", "invalid type: string \"1\", expected u64"},
      {R"({"seq":1})", "missing field `type`"},
      {R"({"seq":1,"type":"end","type":"end"})", "duplicate field `type`"},
      {R"({"seq":1,"type":"Heartbeat"})",
       "unknown variant `Heartbeat`, expected one of `data`, `heartbeat`, `dropped`, `end`, `error`"},
      {R"({"seq":1,"type":3})", "invalid type: integer `3`, expected string or map"},
      {R"({"seq":1,"type":["end"]})", "invalid type: sequence, expected string or map"},
      {R"({"seq":1,"type":null})", "invalid type: null, expected string or map"},
      {R"({"seq":1,"type":"heartbeat","payload":{}})",
       "invalid type: map, expected unit variant FrameKind::Heartbeat"},
      {R"({"seq":1,"type":"end","payload":0})", "invalid type: integer `0`, expected unit variant FrameKind::End"},
      {R"({"seq":1,"type":"data","data":{}})", "missing field `payload`"},
      {R"({"seq":1,"type":"dropped"})", "missing field `payload`"},
      {R"({"seq":1,"type":"error"})", "missing field `payload`"},
      {R"({"seq":1,"payload":{},"type":"data","payload":{}})", "duplicate field `payload`"},
      {R"({"seq":1,"type":"dropped","payload":[3]})",
       "invalid type: sequence, expected struct variant FrameKind::Dropped"},
      {R"({"seq":1,"type":"dropped","payload":3})",
       "invalid type: integer `3`, expected struct variant FrameKind::Dropped"},
      {R"({"seq":1,"type":"dropped","payload":{}})", "missing field `count`"},
      {R"({"seq":1,"type":"error","payload":"boom"})", "invalid type: string \"boom\", expected struct FrameError"},
      {R"({"seq":1,"type":"error","payload":["boom"]})",
       "invalid length 1, expected struct FrameError with 3 elements"},
      {R"({"seq":1,"type":"error","payload":["a","b",null,4]})",
       "invalid length 4, expected 3 elements in sequence"},
      {R"({"seq":1,"type":"error","payload":{"code":"c"}})", "missing field `message`"},
      {R"({"seq":1,"type":"error","payload":{"message":"m"}})", "missing field `code`"},
      {R"({"seq":1,"type":"data","payload":null})", "invalid type: null, expected struct PullImageProgress"},
      {R"({"seq":1,"type":"end"} {})", "trailing characters"},
  };
  for (const auto& [line, message] : cases) EXPECT_EQ(decode(line), message) << line;
}

TEST(StreamFrames, PayloadWritersKeepDeclarationOrder) {
  // The input has line before stream and no timestamp; the output follows the record instead, with
  // the absent timestamp written as null.
  const auto log = deserialize_envelope<ipc::LogLine>(R"({"seq":3,"type":"data","payload":{"line":"hi","stream":"stdout"}})");
  EXPECT_EQ(encode_stream_frame(log),
            R"({"seq":3,"type":"data","payload":{"stream":"stdout","timestamp":null,"line":"hi"}})");
}

TEST(StreamFrames, ErrorFrameBecomesStreamError) {
  // The details {"x":1} leave no trace in the message, which is built from the code and message
  // alone.
  const auto error = frame_error_to_cli({"unknown_host", "no such host", nlohmann::json{{"x", 1}}});
  EXPECT_EQ(error.code(), "stream_error");
  EXPECT_EQ(error.message(), "stream ended with error: code=unknown_host message=no such host");
  EXPECT_EQ(error.exit_code(), 1);
  // With reported set the report text is empty, so an error whose frame is already on standard
  // output is not told twice.
  EXPECT_EQ(cli_error_report(frame_error_to_cli({"c", "m", std::nullopt}, true)), "");
}

TEST(StreamFrames, HeartbeatTimeoutSetting) {
  using std::chrono::milliseconds;
  const auto fallback = kDefaultHeartbeatTimeout;
  // Zero is a value of its own, not a request for the default, and leading zeros are accepted. The
  // last row is one above the largest 64-bit value and falls back instead of wrapping round to 0.
  const std::vector<std::pair<std::optional<std::string>, HeartbeatTimeout>> cases = {
      {"1500", HeartbeatTimeout(1500)},
      {"+1500", HeartbeatTimeout(1500)},
      {"0", HeartbeatTimeout(0)},
      {"0001500", HeartbeatTimeout(1500)},
      {"18446744073709551615", HeartbeatTimeout(18446744073709551615ULL)},
      {std::nullopt, fallback},
      {"", fallback},
      {"+", fallback},
      {"-", fallback},
      {"-5", fallback},
      {"++5", fallback},
      {" 1500", fallback},
      {"1500 ", fallback},
      {"1.5", fallback},
      {"1500ms", fallback},
      {"1e3", fallback},
      {"18446744073709551616", fallback},
  };
  for (const auto& [text, expected] : cases) {
    // The view borrows the string held in cases, which outlives the call.
    EXPECT_EQ(heartbeat_timeout_from(text ? std::optional<std::string_view>(*text) : std::nullopt).count(),
              expected.count())
        << text.value_or("(unset)");
  }
  // The rows above compare with the constant itself, so only this check notices a change of its
  // value.
  EXPECT_EQ(fallback.count(), 30'000u);
}

}  // namespace
}  // namespace tidewharf::cli::stream
