// The log commands through the command handler against the test engine:
// the live stream of a plain and of a terminal container, its replacement
// and stop, older-line pages, and exports to a file.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>

#include "core/async/special_file.hpp"
#include "gui/commands/command_call_test_support.hpp"
#include "gui/commands/logs/logs.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::tidewharf::testing::RecordingChannel;

// The log lines of every data frame on the channel, in order.
std::vector<json> streamed_lines(const std::vector<std::string>& messages) {
  std::vector<json> out;
  for (const auto& m : messages) {
    json frame = json::parse(m);
    // Frames of other types carry no log lines and are passed over.
    if (frame["type"] != "data") continue;
    for (auto& line : frame["payload"]) out.push_back(line);
  }
  return out;
}

std::size_t data_frames(const std::vector<std::string>& messages) {
  std::size_t n = 0;
  // Adds the comparison as 0 or 1, so this counts frames, each of which may hold several lines.
  for (const auto& m : messages) n += json::parse(m)["type"] == "data";
  return n;
}

bool has_lines(const RecordingChannel& channel, std::size_t n) {
  // Waits for at least `n` lines, up to 20 seconds; more may have arrived by the time the caller
  // looks.
  return channel.wait_until_all([n](const auto& all) { return streamed_lines(all).size() >= n; }, 20s);
}

// A file that cannot be opened reads as empty text. On a named pipe the open waits for a writer,
// and the read ends when the writer closes.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ContainerLogCommands : public test_support::EngineCommandTest {
 protected:
  // A running container of the test image; waits until its log shows `ready`.
  std::string start_container(const std::string& script, bool tty, const std::string& ready) {
    const std::string id = create_container({"sh", "-c", script}, tty).first;
    // At most 200 pauses of 50 ms, about 10 seconds plus the requests. Running out is not reported
    // here; the expectations of the test then fail on the missing lines.
    for (int i = 0; i < 200; ++i) {
      auto logs = ::tidewharf::testing::engine_request(*engine_, "GET", "/containers/" + id + "/logs?stdout=1&stderr=1");
      if (logs.body.find(ready) != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    return id;
  }

  // Three lines on two streams, then silence.
  std::string quiet_container() {
    // The pauses keep the engine's order of the two streams' lines.
    return start_container("echo out1; sleep 0.1; echo 'ERROR two' >&2; sleep 0.1; echo out3; exec sleep 300", false, "out3");
  }

  // A refused or failed export comes back as an answer with `resolved` false, so tests check its
  // text rather than catch anything.
  test_support::CommandAnswer export_logs(const std::string& id, const std::filesystem::path& path, json option) {
    return runtime_.call("handle_export_logs", {{"containerId", id}, {"savePath", path.string()}, {"option", option}});
  }
};

TEST_F(ContainerLogCommands, LiveStreamsOfPlainAndTerminalContainersNumberFromOne) {
  const std::string plain = quiet_container();
  const std::string tty = start_container("echo tty1; echo tty2; exec sleep 300", true, "tty2");
  // An empty option takes the defaults: following, with timestamps, the last 200 lines. The call
  // must answer although the container is still running.
  auto answer = runtime_.call("handle_logs", {{"containerId", plain}, {"option", json::object()}, {"channel", "channel:plain"}});
  EXPECT_TRUE(answer.resolved) << answer.text;
  EXPECT_EQ(answer.text, "null");
  // "all" is no number, so it is replaced by the default tail, which is ample for two lines.
  answer = runtime_.call("handle_logs", {{"containerId", tty}, {"option", {{"tail", "all"}}}, {"channel", "channel:tty"}});
  EXPECT_EQ(answer.text, "null");

  auto plain_channel = runtime_.channel("channel:plain");
  ASSERT_TRUE(has_lines(*plain_channel, 3));
  const auto lines = streamed_lines(plain_channel->messages());
  // A set, because the check is that each line carries the right stream name, not in which order
  // the two streams arrive.
  std::set<std::string> seen;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["id"], plain + "-" + std::to_string(i + 1));
    // The fraction may be absent or have three, six or nine digits, and the offset is written as
    // +00:00 rather than "Z".
    EXPECT_TRUE(std::regex_match(lines[i]["timestamp"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
        << lines[i];
    seen.insert(lines[i]["stream"].get<std::string>() + ":" + lines[i]["message"].get<std::string>());
  }
  EXPECT_EQ(seen, (std::set<std::string>{"stdout:out1", "stderr:ERROR two", "stdout:out3"}));

  auto tty_channel = runtime_.channel("channel:tty");
  // Only one line is awaited and the messages are joined below: terminal output has no frames to
  // mark its lines, so both may arrive in one chunk.
  ASSERT_TRUE(has_lines(*tty_channel, 1));
  std::string tty_text;
  for (const auto& line : streamed_lines(tty_channel->messages())) {
    EXPECT_EQ(line["stream"], "stdout");
    tty_text += line["message"].get<std::string>() + "|";
  }
  EXPECT_NE(tty_text.find("tty1"), std::string::npos) << tty_text;
  EXPECT_EQ(streamed_lines(tty_channel->messages()).front()["id"], tty + "-1");

  EXPECT_EQ(runtime_.call("stop_stream", {{"scope", "logs"}, {"id", plain}}).text, "null");
  EXPECT_EQ(runtime_.call("stop_stream", {{"scope", "logs"}, {"id", tty}}).text, "null");
  // The answer to stop_stream must come with the stream already out of the registry.
  EXPECT_FALSE(runtime_.run(runtime_.ctx.state.stream_registry->is_stream_registered({"logs", plain})));
  // Stopping a stream that is gone is no error.
  EXPECT_EQ(runtime_.call("stop_stream", {{"scope", "logs"}, {"id", plain}}).text, "null");
}

TEST_F(ContainerLogCommands, ASecondStreamReplacesTheFirstAndCountsAgain) {
  const std::string id =
      start_container("echo first; i=0; while true; do i=$((i+1)); echo tick$i; sleep 0.1; done", false, "tick1");
  ASSERT_EQ(runtime_.call("handle_logs", {{"containerId", id}, {"option", json::object()}, {"channel", "channel:a"}}).text,
            "null");
  auto first = runtime_.channel("channel:a");
  // The first stream has to be delivering before it is replaced, or its later silence would prove
  // nothing.
  ASSERT_TRUE(has_lines(*first, 3));
  ASSERT_EQ(runtime_.call("handle_logs", {{"containerId", id}, {"option", json::object()}, {"channel", "channel:b"}}).text,
            "null");
  auto second = runtime_.channel("channel:b");
  ASSERT_TRUE(second->wait_until_all([](const auto& all) { return data_frames(all) >= 2; }, 20s));
  // Taken once the second stream is delivering, when the first should already have ended.
  const std::size_t first_then = first->messages().size();
  const std::size_t second_then = streamed_lines(second->messages()).size();
  // Three more ticks take about 0.3 seconds, time enough for a first stream still running to add
  // frames.
  ASSERT_TRUE(has_lines(*second, second_then + 3));
  EXPECT_EQ(first->messages().size(), first_then);
  const auto lines = streamed_lines(second->messages());
  // The second stream has its own counter and reads the log anew; the log is still shorter than
  // the 200-line tail, so it opens with the oldest line.
  EXPECT_EQ(lines.front()["id"], id + "-1");
  EXPECT_EQ(lines.front()["message"], "first");
  EXPECT_EQ(runtime_.call("stop_stream", {{"scope", "logs"}, {"id", id}}).text, "null");
}

TEST_F(ContainerLogCommands, OlderPagesBeforeAMomentAndForAMissingContainer) {
  const std::string id = quiet_container();
  // A minute ahead, so all three lines lie before it; the quarter second shows that the ids carry
  // milliseconds.
  const std::string later = core::k8s::format_timestamp(
      core::k8s::Instant{core::k8s::now_utc().seconds + 60, 250'000'000});
  const auto later_ms = std::to_string((core::k8s::now_utc().seconds + 60) * 1000 + 250);
  auto page = runtime_.call("load_more_logs", {{"containerId", id}, {"olderThan", later}, {"option", json::object()}});
  ASSERT_TRUE(page.resolved) << page.text;
  const json lines = json::parse(page.text);
  ASSERT_EQ(lines.size(), 3U) << page.text;
  EXPECT_EQ(lines[0]["id"], id + "-history-" + later_ms + "-1");
  EXPECT_EQ(lines[2]["id"], id + "-history-" + later_ms + "-3");

  // A moment before the container existed gives an empty page, not an error.
  page = runtime_.call("load_more_logs",
                       {{"containerId", id}, {"olderThan", "2001-01-01T00:00:00Z"}, {"option", json::object()}});
  EXPECT_EQ(page.text, "[]");

  // The missing container shows only when the engine is asked, so this is a CommandError object
  // with a type and a message.
  page = runtime_.call("load_more_logs",
                       {{"containerId", "tw-no-such-container-44"}, {"olderThan", later}, {"option", json::object()}});
  EXPECT_FALSE(page.resolved);
  const json error = json::parse(page.text);
  EXPECT_EQ(error["type"], "Other");
  EXPECT_EQ(error["message"].get<std::string>().rfind("Failed to get log: ", 0), 0U) << page.text;

  // An unreadable time is refused as an argument. That answer is a plain JSON string, hence the
  // quote at the start of the expected text.
  page = runtime_.call("load_more_logs", {{"containerId", id}, {"olderThan", "soon"}, {"option", json::object()}});
  EXPECT_FALSE(page.resolved);
  EXPECT_EQ(page.text.rfind("\"invalid args `olderThan` for command `load_more_logs`: ", 0), 0U) << page.text;
}

TEST_F(ContainerLogCommands, ExportsAsJsonAndTextFilteredByPatternStreamAndTail) {
  const std::string id = quiet_container();
  const std::string tty = start_container("echo tty1; exec sleep 300", true, "tty1");
  ::tidewharf::testing::TempDir dir("tw-log-export");
  const auto path = dir.path() / "out.json";

  // A regex filter with an empty keyword compiles no pattern and lets every line pass, while the
  // header still names the filter as "".
  auto answer = export_logs(id, path, {{"format", "json"}, {"filter", {{"keyword", ""}, {"case_sensitive", false}, {"use_regex", true}}}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  const std::string doc = read_file(path);
  EXPECT_EQ(doc.find('\n'), std::string::npos);
  const json parsed = json::parse(doc);
  EXPECT_EQ(parsed["container"], id);
  EXPECT_EQ(parsed["filter"], "");
  EXPECT_TRUE(std::regex_match(parsed["exported_at"].get<std::string>(), std::regex(R"(\d{4}-.*\+00:00)")));
  ASSERT_EQ(parsed["entries"].size(), 3U) << doc;
  // The order of the keys is checked on the raw text, because the parsed json object sorts its
  // keys and would hide it.
  EXPECT_EQ(doc.rfind("{\"container\":\"" + id + "\",\"exported_at\":\"", 0), 0U) << doc;
  EXPECT_NE(doc.find(R"(","filter":"","entries":[{"timestamp":")"), std::string::npos) << doc;
  EXPECT_TRUE(doc.ends_with("\"}]}")) << doc;

  struct Case {
    std::string container;
    json option;
    std::string want;  // the text file with its timestamps dropped
  };
  // In turn: a keyword in the other case, a format in capitals that still gives plain lines, a
  // tail of one with include_ansi having no effect, a pattern reaching from the message into the
  // stream name, and a terminal container.
  const std::vector<Case> cases = {
      {id, {{"format", "text"}, {"filter", {{"keyword", "error"}, {"case_sensitive", false}, {"use_regex", false}}}},
       "[stderr] ERROR two\n"},
      {id, {{"format", "JSON"}, {"stream", "stdout"}}, "[stdout] out1\n[stdout] out3\n"},
      {id, {{"format", "txt"}, {"tail", "1"}, {"include_ansi", true}}, "[stdout] out3\n"},
      {id, {{"format", "text"}, {"filter", {{"keyword", "^out\\d stdout"}, {"case_sensitive", true}, {"use_regex", true}}}}, "[stdout] out1\n[stdout] out3\n"},
      {tty, {{"format", "text"}}, "[stdout] tty1\n"},
  };
  for (const Case& c : cases) {
    // The same path for each case, so every export after the first also replaces an older file;
    // anything left of that one would show in the comparison.
    const auto text_path = dir.path() / "out.txt";
    answer = export_logs(c.container, text_path, c.option);
    ASSERT_TRUE(answer.resolved) << answer.text;
    std::string stripped;
    std::istringstream in(read_file(text_path));
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(std::regex_match(line.substr(0, line.find(' ')), std::regex(R"(\d{4}-\d\d-\d\dT[^ ]*\+00:00)"))) << line;
      // Drops the timestamp, which differs from run to run, and keeps the rest of the line for an
      // exact comparison.
      stripped += line.substr(line.find(' ') + 1) + "\n";
    }
    EXPECT_EQ(stripped, c.want) << c.option;
  }
}

TEST_F(ContainerLogCommands, AFailedExportLeavesAnExistingFileAndNoOther) {
  const std::string id = quiet_container();
  ::tidewharf::testing::TempDir dir("tw-log-export-fail");
  const auto path = dir.path() / "kept.txt";
  { std::ofstream(path) << "what was there"; }

  // An unclosed bracket is no valid pattern; this fails before any file is opened.
  auto answer = export_logs(id, path, {{"format", "text"}, {"filter", {{"keyword", "["}, {"case_sensitive", true}, {"use_regex", true}}}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.text.rfind("\"Invalid regex: ", 0), 0U) << answer.text;

  // Here the file is already open when the engine refuses the container, so the temporary has to
  // be removed again.
  answer = export_logs("tw-no-such-container-44", path, {{"format", "json"}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.text.rfind("\"Failed to get log: ", 0), 0U) << answer.text;

  answer = export_logs(id, dir.path() / "no-folder" / "x.txt", {{"format", "text"}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.text.rfind("\"Failed to create file: ", 0), 0U) << answer.text;

  // A null filter is accepted, so the complaint is about the missing format alone.
  answer = export_logs(id, path, {{"filter", nullptr}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.text.rfind("\"invalid args `option` for command `handle_export_logs`: missing field `format`", 0), 0U)
      << answer.text;

  EXPECT_EQ(read_file(path), "what was there");
  // The listing shows that none of the four failures left a temporary or a new file beside the old
  // one.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"kept.txt"});
}

TEST_F(ContainerLogCommands, AnExportOverAnExistingPathKeepsItsModeAndItsLink) {
  namespace fs = std::filesystem;
  const std::string id = quiet_container();
  // The mask can be read only by setting it, so it is set to 0 and put back at once. A new file's
  // expected mode depends on it: 0644 under 022, 0600 under 077.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // what is at dir/"out.txt" before
    const char* lands;                          // the file that gets the log; none when the export fails
    fs::perms mode;
    std::set<std::string> after;  // the folder afterwards
  };
  // The mode is set after the file is made, so the mask has no say in it.
  auto old_file = [](const fs::path& path, fs::perms mode) {
    std::ofstream(path) << "older export";
    fs::permissions(path, mode);
  };
  const Case cases[] = {
      {"a new file", [](const fs::path&) {}, "out.txt", fs::perms(0644 & ~mask), {"out.txt"}},
      {"an existing 0600 file", [&](const fs::path& d) { old_file(d / "out.txt", fs::perms(0600)); }, "out.txt",
       fs::perms(0600), {"out.txt"}},
      {"a link to a file",
       [&](const fs::path& d) {
         old_file(d / "real.txt", fs::perms(0600));
         // The target is relative to the link's own folder, so the export has to resolve it from
         // there and not from the working directory.
         fs::create_symlink("real.txt", d / "out.txt");
       },
       "real.txt", fs::perms(0600), {"out.txt", "real.txt"}},
      {"a link into a missing folder", [](const fs::path& d) { fs::create_symlink("missing/real.txt", d / "out.txt"); },
       nullptr, fs::perms::none, {"out.txt"}},
  };
  // A fresh folder for each case, so the listing at the end holds only what that case made.
  for (const Case& c : cases) {
    ::tidewharf::testing::TempDir dir("tw-log-export-over");
    c.make(dir.path());
    // symlink_status looks at the link itself; status would follow it and never report a link.
    const bool link = fs::is_symlink(fs::symlink_status(dir.path() / "out.txt"));
    auto answer = export_logs(id, dir.path() / "out.txt", {{"format", "text"}});
    if (c.lands != nullptr) {
      ASSERT_TRUE(answer.resolved) << c.what << ": " << answer.text;
      // Reads the file the log should land in, which for the link is its target and not the path
      // given to the export.
      EXPECT_NE(read_file(dir.path() / c.lands).find("[stdout] out1"), std::string::npos) << c.what;
      EXPECT_EQ(fs::status(dir.path() / c.lands).permissions(), c.mode) << c.what;
    } else {
      EXPECT_FALSE(answer.resolved) << c.what;
      // The file is created in the folder the link points into, and that folder does not exist.
      EXPECT_EQ(answer.text, "\"Failed to create file: No such file or directory\"") << c.what;
    }
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(dir.path() / "out.txt")), link) << c.what;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename());
    EXPECT_EQ(names, c.after) << c.what;
  }
}

// Exports into a pipe whose reader holds it without reading wait on the
// event loop: on a runtime of one thread, two of them leave other commands
// answering, and the runtime's stop ends them; a reader that reads gets the
// whole log.
TEST_F(ContainerLogCommands, ExportsIntoAPipeHoldNoThreadAndEndAtTheStop) {
  const std::string id = start_container(
      "seq 0 19999 | sed 's/.*/line & fills the pipe/'; echo done; exec sleep 300", false, "done\n");
  ::tidewharf::testing::TempDir dir("tw-log-export-pipe");
  const std::filesystem::path fifo = dir.path() / "export.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // A reader that reads: the whole log, as a file would get it.
  auto read_all = std::async(std::launch::async, [&] { return read_file(fifo); });
  // The last 10,000 lines: far more than a pipe holds.
  const json text_export = {{"format", "text"}, {"tail", "10000"}};
  const auto answered = export_logs(id, fifo, text_export);
  EXPECT_TRUE(answered.resolved) << answered.text;
  // Returns only when the export has closed its end of the pipe, so the text is complete.
  const std::string whole = read_all.get();
  EXPECT_NE(whole.find("] line 19999 fills the pipe\n"), std::string::npos) << whole.size();
  EXPECT_TRUE(whole.ends_with("] done\n")) << whole.size();

  // Without O_NONBLOCK this open would wait for a writer. The descriptor is never read from, so
  // the pipe fills and the exports stall.
  const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // The call blocks until its command answers, so each stalled export needs a thread of the test's
  // own.
  auto first = std::async(std::launch::async, [&] { return export_logs(id, fifo, text_export); });
  auto second = std::async(std::launch::async, [&] {
    return export_logs(id, fifo, {{"format", "json"}, {"tail", "10000"}});
  });
  // Time for both exports to fill the pipe and begin waiting.
  std::this_thread::sleep_for(500ms);
  const auto listed = runtime_.call("list_container", json::object(), 20s);
  EXPECT_TRUE(listed.resolved) << listed.text;
  // A zero wait only asks for the state: both exports must still be pending, neither failed nor
  // finished.
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);

  // Ends the waits on pipes and devices for this executor; each stalled write then fails as
  // canceled, and the export reports it as a write failure.
  core::async::stop_special_file_waits(runtime_.ctx.executor);
  for (auto* ended : {&first, &second}) {
    // Checked before get(), which would otherwise wait without limit for an export that never
    // ended.
    ASSERT_EQ(ended->wait_for(60s), std::future_status::ready);
    const auto answer = ended->get();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, "\"Failed to write file: Operation canceled\"");
  }
  ::close(held);
}

}  // namespace
}  // namespace tidewharf::gui::commands
