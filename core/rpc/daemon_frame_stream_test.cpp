/*
 * Tests the frame stream without a network. ScriptedBody plays back a list of chunks as the body,
 * and drain runs a stream over it and writes down the frames and a final failure as strings.
 * Comparing such lists checks order, payloads and error texts at once. The last test steps through
 * a stream by hand to see when it reads.
 */
#include "core/rpc/daemon_frame_stream.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <variant>
#include <vector>

#include "testing/async.hpp"

namespace tidewharf::core::rpc {
namespace {

namespace asio = boost::asio;

// A body given as its chunks; an empty optional stands for a read error.
class ScriptedBody final : public DaemonBodySource {
 public:
  explicit ScriptedBody(std::vector<std::optional<std::string>> chunks) : chunks_(chunks.begin(), chunks.end()) {}
  asio::awaitable<std::optional<std::string>> next_chunk() override {
    // An exhausted script is the end of the body, however often it is asked.
    if (chunks_.empty()) co_return std::nullopt;
    auto chunk = std::move(chunks_.front());
    chunks_.pop_front();
    if (!chunk) throw DaemonClientError::transport("connection reset by peer");
    ++reads;
    co_return chunk;
  }
  // Counts the chunks handed out; the end of the body and a read error do not count.
  int reads = 0;

 private:
  std::deque<std::optional<std::string>> chunks_;
};

// What a stream yields until it stops: "data:<payload>", "end", "error:<code>",
// or the final failure's display text.
std::vector<std::string> drain(std::vector<std::optional<std::string>> chunks) {
  return testing::run_async([&]() -> asio::awaitable<std::vector<std::string>> {
    DaemonFrameStream<nlohmann::json> stream(std::make_unique<ScriptedBody>(std::move(chunks)));
    std::vector<std::string> items;
    while (true) {
      // Carries the error text out of the handler, because co_await is not allowed inside a catch
      // block and the stream is asked once more below.
      std::optional<std::string> failure;
      try {
        auto frame = co_await stream.next();
        if (!frame) break;
        std::string item = "seq" + std::to_string(frame->seq) + " ";
        switch (frame->kind.type()) {
          case ipc::StreamFrameType::Data: item += "data:" + frame->kind.item()->dump(); break;
          case ipc::StreamFrameType::Heartbeat: item += "heartbeat"; break;
          case ipc::StreamFrameType::Dropped: item += "dropped:" + std::to_string(*frame->kind.dropped_count()); break;
          case ipc::StreamFrameType::End: item += "end"; break;
          case ipc::StreamFrameType::Error: item += "error:" + frame->kind.error()->code; break;
        }
        items.push_back(item);
      } catch (const DaemonClientError& e) {
        failure = e.what();
      }
      if (failure) {
        items.push_back(*failure);
        // Nothing follows the failure.
        auto after = co_await stream.next();
        EXPECT_FALSE(after.has_value());
        break;
      }
    }
    co_return items;
  }());
}

const std::string kData = R"({"seq":1,"type":"data","payload":{"n":1}})"
                          "\n";
// 22 characters without the newline, a length the truncation and trailing-character cases below
// depend on.
const std::string kEnd = R"({"seq":2,"type":"end"})"
                         "\n";

using Items = std::vector<std::string>;

TEST(DaemonFrameStream, SplitsChunksIntoFramesAndEndsCleanlyAfterATerminalFrame) {
  EXPECT_EQ(drain({kData + kEnd}), (Items{"seq1 data:{\"n\":1}", "seq2 end"}));
  // The first frame is cut after 10 bytes and joined again. kData brings its own newline, so the
  // extra one makes an empty line, which is skipped.
  EXPECT_EQ(drain({kData.substr(0, 10), kData.substr(10), "\n", kEnd}), (Items{"seq1 data:{\"n\":1}", "seq2 end"}));
  // Unknown fields are ignored, and a seq that repeats or falls back, 5, 5, 4, is passed on as it
  // is. The error frame is terminal, so the stream ends cleanly after it.
  EXPECT_EQ(drain({R"({"seq":5,"type":"heartbeat","extra":true})"
                   "\n"
                   R"({"seq":5,"type":"dropped","payload":{"count":3}})"
                   "\n"
                   R"({"seq":4,"type":"error","payload":{"code":"boom","message":"m"}})"
                   "\n"}),
            (Items{"seq5 heartbeat", "seq5 dropped:3", "seq4 error:boom"}));
  // Spaces and the carriage return stay in the line and are accepted as JSON whitespace.
  EXPECT_EQ(drain({" " + kEnd.substr(0, kEnd.size() - 1) + " \r\n"}), (Items{"seq2 end"}));
}

TEST(DaemonFrameStream, TellsACutStreamFromAFinishedOne) {
  struct Case {
    std::vector<std::optional<std::string>> chunks;
    Items items;
  };
  // The last frame decides whether the end is clean, so data after an end frame makes it unclean
  // again. A complete end frame without its newline still counts as cut, with its 22 bytes left
  // over. A line holding just a carriage return is not empty: it goes to the decoder and fails
  // there, and the end frame behind it is never given. In the last case the x follows 22 valid
  // characters, hence column 23.
  const Case cases[] = {
      {{}, {"transport: daemon stream ended without a terminal frame"}},
      {{kData}, {"seq1 data:{\"n\":1}", "transport: daemon stream ended without a terminal frame"}},
      {{kEnd + kData},
       {"seq2 end", "seq1 data:{\"n\":1}", "transport: daemon stream ended without a terminal frame"}},
      {{kData + R"({"seq":2,"type":"end"})"},
       {"seq1 data:{\"n\":1}", "transport: daemon stream truncated mid-frame after 22 bytes"}},
      {{kData, std::nullopt}, {"seq1 data:{\"n\":1}", "transport: connection reset by peer"}},
      {{"\r\n" + kEnd}, {"decode response: EOF while parsing a value at line 1 column 1"}},
      {{R"({"type":"end"})"
        "\n"},
       {"decode response: missing field `seq` at line 1 column 14"}},
      {{"[1]\n"}, {"decode response: invalid type: sequence, expected struct StreamFrameEnvelope at line 1 column 0"}},
      {{kEnd.substr(0, kEnd.size() - 1) + "x\n"}, {"decode response: trailing characters at line 1 column 23"}},
  };
  for (const auto& c : cases) EXPECT_EQ(drain(c.chunks), c.items);
}

TEST(DaemonFrameStream, YieldsEveryBufferedFrameBeforeReadingAgain) {
  auto body = std::make_unique<ScriptedBody>(std::vector<std::optional<std::string>>{kData + kData, kEnd});
  // Taken before the move; the stream then owns the same object, so the pointer stays valid while
  // the stream lives.
  auto* script = body.get();
  DaemonFrameStream<nlohmann::json> stream(std::move(body));
  testing::run_async([&]() -> asio::awaitable<void> {
    co_await stream.next();
    co_await stream.next();
    // Both data frames came in the first chunk, so the second next() was served from the buffer.
    // The end frame below takes the second read.
    EXPECT_EQ(script->reads, 1);
    auto end = co_await stream.next();
    EXPECT_TRUE(end && end->kind.terminal());
    EXPECT_FALSE(co_await stream.next());
  }());
}

}  // namespace
}  // namespace tidewharf::core::rpc
