/*
 * Checks the text parsers and the ping address rules against tables of input and expected value,
 * then runs measure_ping_latency with a fake program. The tables need no engine, network or
 * docker. The PingProgram fixture puts a shell script named ping at the front of PATH and restores
 * PATH afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/system/ping.hpp"
#include "core/system/size_text.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::system {
namespace {

TEST(SystemParsing, SizeTexts) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> bytes;
  } cases[] = {
      {"1.5GB", 1500000000},
      {"2 KiB", 2048},
      {"0B", 0},
      {"12", 12},
      {" .5kb ", 500},
      {"12.3MB", 12300000},
      {"1TiB", 1099511627776},
      {"2.5b", 3},  // halves round away from zero
      {"12 parsecs", std::nullopt},
      {"1.2.3MB", std::nullopt},
      {"", std::nullopt},
      {"MB", std::nullopt},
      {"-5MB", std::nullopt},
      {"99999999999TB", 9223372036854775807},
  };
  // " .5kb " is trimmed, read as 0.5 and multiplied by 1000 to give 500. "-5MB" fails because it
  // starts with neither a digit nor a full stop, and 99999999999TB is about 1e23 bytes, so it is
  // clamped to the int64 maximum.
  for (const auto& c : cases) EXPECT_EQ(parse_size_text(c.text), c.bytes) << c.text;
}

TEST(SystemParsing, BuilderPruneOutput) {
  struct Case {
    const char* output;
    std::uint64_t count;
    std::int64_t bytes;
  } cases[] = {
      {"Deleted build cache objects:\nabc123\ndef456\nTotal reclaimed space: 1.5GB\n", 2,
       1500000000},
      {"ID                      RECLAIMABLE\r\nx1  true\r\nx2  true\r\nx3 false\r\nTotal: 12.3MB\r\n", 3,
       12300000},
      {"Total reclaimed space: 0B\n", 0, 0},
      {"", 0, 0},
      {"WARNING: something\nok\n", 1, 0},
      // A total that does not read is passed over for a later one.
      {"Total: lots\nTotal reclaimed space: 2kB\n", 0, 2000},
  };
  // The second case has CRLF line ends: trimming drops the carriage returns, the "ID" and "Total:"
  // lines are skipped, and x1 to x3 give 3.
  for (const auto& c : cases) {
    auto [count, bytes] = parse_builder_prune_output(c.output);
    EXPECT_EQ(count, c.count) << c.output;
    EXPECT_EQ(bytes, c.bytes) << c.output;
  }
}

TEST(SystemParsing, PingTimes) {
  struct Case {
    const char* output;
    std::optional<double> ms;
  } cases[] = {
      {"64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=14ms", 14.0},
      {"reply time=0.5ms", 0.5},
      {"time=3.2 ms ... time=9 ms", 3.2},
      {"Reply from 10.0.0.1: bytes=32 time<1ms TTL=128", std::nullopt},
      {"Antwort: Zeit=3ms", std::nullopt},
      {"time=ms", std::nullopt},
      {"time=1.2.3ms", std::nullopt},
  };
  // "time<1ms" and "Zeit=3ms" lack the exact key "time=", so they give nothing.
  for (const auto& c : cases) EXPECT_EQ(parse_ping_time(c.output), c.ms) << c.output;

  for (const char* ok : {"10.0.0.5", "nas.local", "fe80::1", "host-1"}) {
    EXPECT_TRUE(ping_address_allowed(ok)) << ok;
  }
  for (const char* bad : {"", "-t", "-c1", "a b", "a;reboot", "$(id)", "host\n", "x/y"}) {
    EXPECT_FALSE(ping_address_allowed(bad)) << bad;
  }
  platform::ChildCommand command{.program = "ping"};
  ping_host_args(command, "nas.local");
  EXPECT_EQ(command.args, (std::vector<std::string>{"-c", "1", "-W", "3", "nas.local"}));
}

// A stand-in ping program on PATH, so the outcome does not depend on the
// network or on raw-socket rights.
class PingProgram : public ::testing::Test {
 protected:
  void install(const std::string& script) {
    auto path = dir_.path() / "ping";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    ::chmod(path.c_str(), 0755);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }
  testing::TempDir dir_;
  std::string old_path_;
};

TEST_F(PingProgram, TheMeasuredTimeOrMinusOne) {
  // The script tests $5 because the address is the fifth argument, after -c 1 -W 3. Its echo of
  // the arguments goes to stderr, which measure_ping_latency does not read.
  install(R"(echo "args: $*" >&2
case "$5" in
  up) echo "64 bytes from up: icmp_seq=1 ttl=64 time=14.2 ms"; exit 0 ;;
  mute) echo "no time here"; exit 0 ;;
  *) exit 1 ;;
esac)");
  using testing::run_async;
  EXPECT_EQ(run_async(measure_ping_latency("up")), 14.2);
  EXPECT_EQ(run_async(measure_ping_latency("mute")), -1.0);
  EXPECT_EQ(run_async(measure_ping_latency("down")), -1.0);
  EXPECT_EQ(run_async(measure_ping_latency("-t")), -1.0);
  EXPECT_EQ(run_async(measure_ping_latency("up;id")), -1.0);
}

TEST_F(PingProgram, APingThatHangsGivesMinusOne) {
  // Sleeps well past the five-second limit. exec turns the shell itself into sleep, so the started
  // process is the one that hangs, with no child behind it.
  install("exec sleep 30");
  EXPECT_EQ(testing::run_async(measure_ping_latency("slow")), -1.0);
}

}  // namespace
}  // namespace tidewharf::core::system
