/*
 * Tests the scanner's arguments, the stage read from a log line, and whole scans. Whole scans run
 * a scripted scanner set up for a temporary folder: the script says what it writes to stderr and
 * stdout, how it exits and how long it sleeps. scan() runs the scan and collects its frames at the
 * same time, until the sender is finished. The tests then compare the frames, mostly as JSON text.
 */
#include "core/trivy/scan.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "json/text_reader.hpp"
#include "json/writer.hpp"
#include "platform/process.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"
#include "testing/scripted_trivy.hpp"

namespace tidewharf::core::trivy {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using ipc::TrivyScanStage;
using nlohmann::json;

TEST(TrivyScanArgs, ListTheScanOptionsThenTheImage) {
  const std::vector<std::string> base = {"image",       "--format", "json",        "--scanners", "vuln",
                                         "--image-src", "docker",   "--cache-dir", "/c"};
  struct Case {
    std::optional<std::string> repository;
    std::vector<std::string> tail;
  };
  // A repository of blanks is dropped, even with the ideographic space U+3000 among them, while
  // one with text keeps its outer spaces.
  const Case cases[] = {
      {std::nullopt, {"alpine:3.19"}},
      {"", {"alpine:3.19"}},
      {" \t\u3000", {"alpine:3.19"}},
      {" ghcr.io/db ", {"--db-repository", " ghcr.io/db ", "alpine:3.19"}},
  };
  for (const auto& c : cases) {
    auto expected = base;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(trivy_scan_args("/c", "alpine:3.19", c.repository), expected) << c.repository.value_or("none");
  }
  // Nine arguments come before the image here, which makes 10; a repository adds its option and
  // its value, which makes 12.
  EXPECT_EQ(trivy_scan_args("/c", "a", std::nullopt).size(), 10u);
  EXPECT_EQ(trivy_scan_args("/c", "a", "r").size(), 12u);
}

TEST(TrivyScanStages, TheFirstMatchingRowDecides) {
  // "Detected OS: alpine" also contains "Detected ", so the analyzing row has to stand before the
  // reporting row. That last needle ends in a space, which is why the bare word "Detected" gives
  // other.
  const std::pair<std::string_view, TrivyScanStage> cases[] = {
      {"2024 INFO Initializing Trivy DB", TrivyScanStage::InitializingDb},
      {"Initializing and Downloading DB", TrivyScanStage::InitializingDb},
      {"Need to update DB", TrivyScanStage::DownloadingDb},
      {"Downloading DB...", TrivyScanStage::DownloadingDb},
      {"Detecting OS family", TrivyScanStage::DetectingTarget},
      {"Detected OS: alpine", TrivyScanStage::Analyzing},
      {"Vulnerability scanning is enabled", TrivyScanStage::Analyzing},
      {"Detected 3 vulnerabilities", TrivyScanStage::Reporting},
      // An earlier row wins from further along the line.
      {"Detected OS: alpine, Need to update DB", TrivyScanStage::DownloadingDb},
      {"detected os: alpine", TrivyScanStage::Other},
      {"Detected", TrivyScanStage::Other},
      {"", TrivyScanStage::Other},
  };
  for (const auto& [line, stage] : cases) EXPECT_EQ(trivy_stage_from_log_line(line), stage) << line;
}

// Ends only when the producer has no more frames, so the sending side must call finish().
asio::awaitable<std::vector<ipc::TrivyScanFrame>> collect_frames(
    streaming::ProgressProducer<ipc::TrivyScanFrame, error::CoreApiError>& producer) {
  std::vector<ipc::TrivyScanFrame> frames;
  while (auto next = co_await producer.next()) frames.push_back(std::move(next->item()));
  co_return frames;
}

// The scan leaves its frames open for their owner to finish; without the second step
// collect_frames would go on waiting.
asio::awaitable<void> scan_then_finish(TrivyScanRequest request, TrivyFrameSender& sender, async::CancelToken token) {
  co_await run_trivy_scan(std::move(request), sender, token);
  co_await sender.finish();
}

std::vector<ipc::TrivyScanFrame> scan(const std::filesystem::path& base, async::CancelToken token = {},
                                      std::string image = "alpine:3.19") {
  return testing::run_async([&]() -> asio::awaitable<std::vector<ipc::TrivyScanFrame>> {
    auto channel = streaming::make_progress_channel<ipc::TrivyScanFrame, error::CoreApiError>(
        co_await asio::this_coro::executor);
    // Both sides run together because a full channel holds the scan up until a frame is taken. The
    // scan side returns void, so the joined result is the collected vector alone.
    auto frames = co_await (scan_then_finish({base, image, std::nullopt}, channel.sender, token) &&
                            collect_frames(channel.producer));
    co_return frames;
  }());
}

// The namespace is written in full because `json` alone means nlohmann's type in this file.
std::string frame_text(const ipc::TrivyScanFrame& frame) { return tidewharf::json::to_text(frame); }

TEST(TrivyScanRun, LogLinesBecomeProgressThenTheReportEndsIt) {
  testing::TempDir data;
  testing::ScriptedTrivy trivy(data.path(), {{"stderr", {"Need to update DB", "Detected OS: alpine"}},
                                             {"stdout", R"({"Results":[]})"}});
  const auto frames = scan(data.path());
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frame_text(frames[0]), R"({"kind":"progress","stage":"downloading_db","message":"Need to update DB"})");
  EXPECT_EQ(frame_text(frames[1]), R"({"kind":"progress","stage":"analyzing","message":"Detected OS: alpine"})");
  EXPECT_EQ(frame_text(frames[2]), R"({"kind":"result","report":{"Results":[]}})");
  const auto cache = (data.path() / "trivy" / "cache").string();
  // The scripted scanner recorded the arguments it was started with, so this checks what reached
  // the process.
  EXPECT_EQ(trivy.argv(), trivy_scan_args(cache, "alpine:3.19", std::nullopt));
  EXPECT_TRUE(std::filesystem::is_directory(cache));
}

TEST(TrivyScanRun, FailuresEndInOneErrorFrame) {
  struct Case {
    json script;
    std::string last;
  };
  // These scripts write nothing to stderr, so the final frame is the only one. "not json" fails at
  // column 2 because its "n" can only begin null, and the next letter is "o" where "u" is needed.
  const Case cases[] = {
      {{{"stdout", R"({"Results":[]})"}, {"exit", 1}},
       R"({"kind":"error","code":"trivy_exit_non_zero","message":"trivy exited with status exit code: 1","details":null})"},
      {{{"stdout", ""}},
       R"({"kind":"error","code":"trivy_output_decode_failed","message":"could not decode trivy stdout as JSON: )"
       R"(EOF while parsing a value at line 1 column 0","details":null})"},
      {{{"stdout", "not json"}},
       R"({"kind":"error","code":"trivy_output_decode_failed","message":"could not decode trivy stdout as JSON: )"
       R"(expected ident at line 1 column 2","details":null})"},
      // The exit decides before the output is looked at.
      {{{"stdout", "not json"}, {"exit", 2}},
       R"({"kind":"error","code":"trivy_exit_non_zero","message":"trivy exited with status exit code: 2","details":null})"},
  };
  for (const auto& c : cases) {
    testing::TempDir data;
    testing::ScriptedTrivy trivy(data.path(), c.script);
    const auto frames = scan(data.path());
    ASSERT_EQ(frames.size(), 1u) << c.script.dump();
    EXPECT_EQ(frame_text(frames.back()), c.last);
  }
}

// A report of some megabytes comes through the pipe in many reads, cut
// anywhere: the result is the text of its value (members in key order, the
// last of a repeated key), and a report cut short is refused with the
// place where it ends, as a report read whole would be.
TEST(TrivyScanRun, ALargeReportIsReadAsItComes) {
  std::string findings;
  for (int i = 0; i < 12000; ++i) {
    if (i > 0) findings += ",\n";
    findings += R"(    {"VulnerabilityID": "CVE-)" + std::to_string(i) + R"(", "Severity": "HIGH", "Score": 7.5,)" +
                R"( "Description": "\u00e9)" + std::string(80, 'd') + R"("})";
  }
  const std::string report = "{\n  \"SchemaVersion\": 2,\n  \"Results\": [{\"Target\": \"a\", \"Target\": \"t\",\n"
                             "  \"Vulnerabilities\": [\n" + findings + "]}]\n}\n";
  // The text after the last finding is 6 characters long, newlines included. Dropping 7 also
  // removes that finding's closing brace, so the report ends inside an object.
  const std::string cut_short = report.substr(0, report.size() - 7);
  testing::TempDir data;
  testing::TempDir files;
  testing::ScriptedTrivy trivy(data.path());
  // The same scripted scanner serves both texts. The file stream is a temporary, closed at the end
  // of its statement, so the report is fully written before the scan starts.
  for (const std::string* text : {&report, &cut_short}) {
    { std::ofstream(files / "report.json", std::ios::binary) << *text; }
    trivy.set_script({{"stderr", {"Detected OS: alpine"}}, {"stdout_file", (files / "report.json").string()}});
    const auto frames = scan(data.path());
    ASSERT_EQ(frames.size(), 2u);
    std::string expected;
    try {
      // The expected frame comes from parsing the whole text at once; for the cut report that
      // parse throws, and its message, place included, must match the scan's.
      expected = R"({"kind":"result","report":)" + tidewharf::json::write(tidewharf::json::parse(*text)) + "}";
    } catch (const tidewharf::json::Error& e) {
      expected = R"({"kind":"error","code":"trivy_output_decode_failed","message":"could not decode trivy stdout as )"
                 R"(JSON: )" + std::string(e.what()) + R"(","details":null})";
    }
    EXPECT_EQ(frame_text(frames[1]), expected);
  }
}

TEST(TrivyScanRun, RefusalsBeforeTheScannerStarts) {
  testing::TempDir data;
  {
    // The variable replaces the managed path, so the message has to name the missing file it
    // points to.
    testing::ScopedEnv bin(kTrivyBinForTestsEnv, (data.path() / "missing").string());
    const auto frames = scan(data.path());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frame_text(frames[0]), R"({"kind":"error","code":"trivy_not_installed","message":"trivy binary not found at )" +
                                         (data.path() / "missing").string() + R"(","details":null})");
  }
  // Set up before the blocking file is written, since that file goes inside the "trivy" folder,
  // which must exist by then.
  testing::ScriptedTrivy trivy(data.path());
  // A file where the cache folder should be.
  { std::ofstream(data.path() / "trivy" / "cache") << "x"; }
  const auto frames = scan(data.path());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(std::get<ipc::TrivyFailure>(frames[0].value).code, "trivy_cache_dir_failed");
  // The rest of the message is the system's own error text, so only the start is compared.
  EXPECT_TRUE(std::get<ipc::TrivyFailure>(frames[0].value).message.starts_with("failed to create cache dir: "));
  // No pid means the scanner was never started: the cache folder is made before the spawn.
  EXPECT_FALSE(trivy.pid());
}

TEST(TrivyScanRun, AnUndecodableLineStopsTheProgressButNotTheReading) {
  testing::TempDir data;
  testing::TempDir files;
  // 1 MiB of log after the bad line: more than a pipe holds.
  {
    std::ofstream noise(files / "noise");
    for (int i = 0; i < 16384; ++i) noise << std::string(63, 'n') << '\n';
  }
  // The hex bytes are 0xFF, which UTF-8 never contains, and a newline. If reading stopped at that
  // line, the scanner would block on a full stderr pipe and the scan would not end.
  testing::ScriptedTrivy trivy(data.path(), {{"stderr", {"first"}},
                                             {"stderr_hex", "ff0a"},
                                             {"stderr_file", (files / "noise").string()},
                                             {"stdout", "[]"}});
  const auto frames = scan(data.path());
  // One progress frame and the result: neither the bad line nor the 16384 noise lines give a
  // frame.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(std::get<ipc::TrivyScanProgress>(frames[0].value).message, "first");
  EXPECT_EQ(frame_text(frames[1]), R"({"kind":"result","report":[]})");
}

// Lines that arrive faster than they are taken go out together; each is
// still one progress frame, in order, and every one before the result.
TEST(TrivyScanRun, EveryLineOfALongLogIsOneFrameInOrder) {
  testing::TempDir data;
  testing::TempDir files;
  // A burst holds at most 64 lines, so 5000 lines take at least 79 sends, and a line lost or
  // swapped where two bursts meet would show below.
  constexpr int kLines = 5000;
  {
    std::ofstream log(files / "log");
    for (int i = 0; i < kLines; ++i) log << "line " << i << '\n';
  }
  testing::ScriptedTrivy trivy(data.path(), {{"stderr_file", (files / "log").string()}, {"stdout", "[]"}});
  const auto frames = scan(data.path());
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kLines) + 1);
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(std::get<ipc::TrivyScanProgress>(frames[i].value).message, "line " + std::to_string(i));
  }
  EXPECT_EQ(frame_text(frames.back()), R"({"kind":"result","report":[]})");
}

TEST(TrivyScanRun, ACancelledScanKillsTheScannerAndSendsNoFinalFrame) {
  testing::TempDir data;
  // The 30 second sleep keeps the scanner running well past the 10 seconds allowed below, so the
  // test passes only if the scan does not wait for it to end by itself.
  testing::ScriptedTrivy trivy(data.path(), {{"stderr", {"Initializing"}}, {"sleep", 30}, {"stdout", "{}"}});
  async::CancelToken token;
  // scan() blocks the test's thread, so the cancel comes from another one. It waits for the pid,
  // so that the token is cancelled with a scanner running and not before one starts.
  std::thread cancel([&] {
    while (!trivy.pid()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    token.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  const auto frames = scan(data.path(), token);
  cancel.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The "Initializing" line may or may not arrive before the cancel, so the number of frames is
  // left open and only their kind is checked.
  for (const auto& f : frames) EXPECT_TRUE(std::holds_alternative<ipc::TrivyScanProgress>(f.value)) << frame_text(f);
  EXPECT_FALSE(platform::process_alive(*trivy.pid()));
}

}  // namespace
}  // namespace tidewharf::core::trivy
