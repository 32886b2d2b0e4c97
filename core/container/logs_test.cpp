/*
 * Checks how the engine's log bytes become log lines, in three stages that the tests take one at a
 * time. Bytes are cut into items by OutputSplitter, either as frames with an eight-byte header or
 * as raw console text. One item then becomes an ipc::LogLine or nothing, and request parameters
 * become an EngineLogQuery and its target path. A splitter keeps state between calls: feed takes
 * the bytes in order and finish must come last, since it releases or rejects what is still held.
 */
#include "core/container/logs.hpp"

#include <gtest/gtest.h>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::container {
namespace {

using error::CoreApiError;

// Builds one frame: the stream number, three zero bytes, the payload's length as four bytes with
// the highest first, then the payload. For "err\n" on stream 2 the header is 2 0 0 0 0 0 0 4.
std::string frame(char stream, std::string_view payload) {
  std::string out{stream, 0, 0, 0};
  const auto n = static_cast<std::uint32_t>(payload.size());
  out += static_cast<char>(n >> 24);
  out += static_cast<char>(n >> 16);
  out += static_cast<char>(n >> 8);
  out += static_cast<char>(n);
  out += payload;
  return out;
}

// Feeds the bytes in slices of at most piece bytes and gathers the items in order. piece must be
// above 0, or the loop would not advance. substr shortens the last slice by itself.
std::vector<LogOutput> split_in_pieces(const std::string& bytes, std::size_t piece) {
  OutputSplitter splitter;
  std::vector<LogOutput> out;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    for (auto& item : splitter.feed(std::string_view(bytes).substr(at, piece))) out.push_back(std::move(item));
  }
  // Input that ends before a header is full comes out only here, so leaving out finish would lose
  // it.
  for (auto& item : splitter.finish()) out.push_back(std::move(item));
  return out;
}

TEST(OutputSplitter, FramedOutputSurvivesAnyCutOfTheBytes) {
  const std::string bytes = frame(1, "out one\n") + frame(2, "err\n") + frame(0, "in") + frame(1, "") + frame(1, "last");
  // One byte cuts inside every header, 8 is exactly a header, 9 is a header and one byte more, and
  // 1000 takes all 58 bytes at once.
  for (std::size_t piece : {1u, 3u, 8u, 9u, 1000u}) {
    auto items = split_in_pieces(bytes, piece);
    ASSERT_EQ(items.size(), 5u) << "piece " << piece;
    EXPECT_EQ(items[0].kind, LogOutput::Kind::Stdout);
    EXPECT_EQ(items[0].bytes, "out one\n");
    EXPECT_EQ(items[1].kind, LogOutput::Kind::Stderr);
    EXPECT_EQ(items[2].kind, LogOutput::Kind::Stdin);
    // A frame with length 0 still counts as an item; dropping it would make the size check above
    // fail.
    EXPECT_EQ(items[3].bytes, "");
    EXPECT_EQ(items[4].bytes, "last");
  }
}

TEST(OutputSplitter, RawTerminalOutputAndBrokenFraming) {
  // The first slice, "plai", is shorter than a header, so the choice between raw and framed must
  // wait for more bytes. Where the text is cut into items is left open; only the joined text is
  // compared.
  auto raw = split_in_pieces("plain terminal text\r\n", 4);
  std::string joined;
  for (const auto& item : raw) {
    EXPECT_EQ(item.kind, LogOutput::Kind::Console);
    joined += item.bytes;
  }
  EXPECT_EQ(joined, "plain terminal text\r\n");
  EXPECT_EQ(split_in_pieces("hi", 1).size(), 1u);  // shorter than a header

  OutputSplitter cut;
  // The second frame keeps its 8-byte header and "cut ", 4 of its 9 payload bytes. feed accepts
  // that, as more could follow; only finish can tell that the rest will not come.
  cut.feed(frame(1, "complete") + frame(1, "cut short").substr(0, 12));
  EXPECT_THROW(cut.finish(), MalformedOutput);

  OutputSplitter bad;
  // A good frame comes first, so framing is already settled when the second header arrives with a
  // non-zero second byte. The explicit size 9 keeps the zero bytes in the string.
  EXPECT_THROW(bad.feed(frame(1, "ok") + std::string("\x01\x01\0\0\0\0\0\x01x", 9)), MalformedOutput);

  OutputSplitter huge;
  // The length reads as 0x7fffffff, or 2147483647, and is refused from the header alone, before
  // any payload arrives.
  EXPECT_THROW(huge.feed(std::string("\x01\0\0\0\x7f\xff\xff\xff", 8)), MalformedOutput);
}

TEST(LogLineFromOutput, StreamsTimestampsAndLineEnds) {
  struct Case {
    LogOutput::Kind kind;
    std::string bytes;
    bool timestamps;
    std::optional<ipc::LogLine> want;
  };
  const std::string ts = "2024-05-06T07:08:09.123456789Z";
  // Trailing line feeds all go, but a carriage return and inner line feeds stay. A timestamp is
  // split off only when asked for and readable; otherwise it remains in the text. Console output
  // is reported as stdout, and stdin gives no line.
  const Case cases[] = {
      {LogOutput::Kind::Stdout, ts + " two words\n", true, ipc::LogLine{"stdout", ts, "two words"}},
      {LogOutput::Kind::Stderr, "not-a-date rest\n", true, ipc::LogLine{"stderr", std::nullopt, "not-a-date rest"}},
      {LogOutput::Kind::Stdout, ts + " kept\n", false, ipc::LogLine{"stdout", std::nullopt, ts + " kept"}},
      {LogOutput::Kind::Stdout, "\n\n", true, ipc::LogLine{"stdout", std::nullopt, ""}},
      {LogOutput::Kind::Stdout, "crlf\r\n", false, ipc::LogLine{"stdout", std::nullopt, "crlf\r"}},
      {LogOutput::Kind::Console, "a\nb\n", false, ipc::LogLine{"stdout", std::nullopt, "a\nb"}},
      {LogOutput::Kind::Stdout, "bad \xff byte", false, ipc::LogLine{"stdout", std::nullopt, "bad \xef\xbf\xbd byte"}},
      // A broken sequence next to the cuts: after the timestamp, before the
      // trailing line feeds, and in place of the timestamp.
      {LogOutput::Kind::Stdout, ts + " \xe2\x82 end\xc3\n\n", true,
       ipc::LogLine{"stdout", ts, "\xef\xbf\xbd end\xef\xbf\xbd"}},
      {LogOutput::Kind::Stdout, "2024-05-06T07:08:09\xffZ x\n", true,
       ipc::LogLine{"stdout", std::nullopt, "2024-05-06T07:08:09\xef\xbf\xbdZ x"}},
      {LogOutput::Kind::Stdin, "typed\n", true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log_line_from_output({c.kind, c.bytes}, c.timestamps), c.want) << c.bytes;
  }
}

TEST(LogQuery, DefaultsSinceAndUntil) {
  const auto defaults = log_query_from_params({.container_id = "c"});
  EXPECT_EQ(defaults, EngineLogQuery{});
  EXPECT_EQ(log_target("c", defaults).str(),
            "/containers/c/logs?follow=false&stdout=true&stderr=true&since=0&until=0&timestamps=true&tail=all");

  const auto given = log_query_from_params({.container_id = "c",
                                            .tail = "10",
                                            .since = "2024-01-01T00:00:01.9Z",
                                            .until = "2024-01-01T01:00:00+01:00",
                                            .timestamps = false,
                                            .stdout_ = false});
  EXPECT_EQ(given.tail, "10");
  EXPECT_EQ(given.since, 1704067201);  // the fraction dropped, not rounded
  EXPECT_EQ(given.until, 1704067200);
  EXPECT_FALSE(given.timestamps);
  EXPECT_FALSE(given.stdout_lines);
  EXPECT_TRUE(given.stderr_lines);

  const auto follow = log_query_from_follow_params({.container_id = "c", .since = "1970-01-01T00:00:00.5-00:00"});
  EXPECT_TRUE(follow.follow);
  EXPECT_EQ(follow.since, 0);
  // Half a second before the epoch is -0.5, which rounds down to -1; cutting towards zero would
  // give 0.
  EXPECT_EQ(parse_since_to_unix_seconds(std::string("1969-12-31T23:59:59.5Z")), -1);  // towards the earlier second

  for (const char* bad : {"1700000000", "yesterday", "2024-01-01"}) {
    // Each bad text goes once into since and once into until, and the same message prefix is
    // expected for both.
    for (bool as_until : {false, true}) {
      ipc::FetchLogsParams p{.container_id = "c"};
      (as_until ? p.until : p.since) = bad;
      try {
        log_query_from_params(p);
        ADD_FAILURE() << bad;
      } catch (const CoreApiError& e) {
        EXPECT_EQ(e.kind(), CoreApiError::Kind::InvalidParam);
        EXPECT_EQ(std::string(e.what()).rfind("invalid param: since: ", 0), 0u) << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace tidewharf::core::container
