// The pure parts of the log commands: option records, tails, requests,
// line splitting and the search filter.

#include "gui/commands/logs/logs.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

namespace tidewharf::gui::commands {
namespace {

using core::container::EngineLogQuery;
using core::container::LogOutput;

// The count is read as an unsigned 32-bit number and then capped: 4294967295 still fits and
// becomes 10000, while 4294967296 overflows and falls back to 200 like other unreadable text. One
// leading plus and leading zeros are dropped, spaces are not tolerated, and "0" stays a valid
// request for no lines.
TEST(LogTail, NormalisesToACappedUnsignedCount) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "200"}, {"", "200"},       {"all", "200"},        {"-5", "200"},     {" 100", "200"},
      {"100 ", "200"},       {"+50", "50"},     {"007", "7"},          {"25000", "10000"}, {"4294967295", "10000"},
      {"4294967296", "200"}, {"0", "0"},        {"+", "200"},          {"12ab", "200"},   {"++5", "200"},
  };
  for (const auto& [tail, want] : cases) EXPECT_EQ(normalize_tail(tail), want) << tail.value_or("<none>");
}

// The text must be a valid RFC 3339 moment, since the result is dereferenced without a check.
LogInstant at(const char* text) { return *core::k8s::try_parse_rfc3339(text); }

// EngineLogQuery lists follow, stdout, stderr, since, until, timestamps and tail in that order, so
// the leading flag is follow and the last one is timestamps. A bound of 0 stands for one that was
// not given.
TEST(LogRequests, FollowHistoryAndExportQueries) {
  const LogsOption empty = read_logs_option(nlohmann::json::object());
  EXPECT_EQ(to_engine_logs_request(empty), (EngineLogQuery{true, true, true, 0, 0, true, "200"}));

  const LogsOption given = read_logs_option(nlohmann::json::parse(
      R"({"timestamps":false,"tail":"all","since":"2024-05-01T10:00:00.9Z","until":"2024-05-01 12:00:00+02:00","follow":false})"));
  // Both bounds are the same second: 10:00:00.9Z loses its fraction, and 12:00:00+02:00 is
  // 10:00:00Z. A space between date and time is accepted here.
  EXPECT_EQ(to_engine_logs_request(given), (EngineLogQuery{false, true, true, 1714557600, 1714557600, false, "200"}));
  // A page: the option's tail, until and follow have no effect; the bound
  // is the whole second below the moment.
  const LogsOption paged = read_logs_option(nlohmann::json::parse(R"([null,"5","2024-05-01T09:00:00Z",null,true])"));
  // The array gives the fields in the order timestamps, tail, since, until, follow. The null
  // timestamps becomes true, since 09:00:00Z becomes 1714554000, and the passed moment
  // 10:00:00.750Z becomes the until bound 1714557600.
  EXPECT_EQ(history_logs_options(paged, at("2024-05-01T10:00:00.750Z")),
            (EngineLogQuery{false, true, true, 1714554000, 1714557600, true, "200"}));

  auto export_query = [](const char* text) { return export_logs_request(read_export_option(nlohmann::json::parse(text))); };
  // An export never follows and asks for timestamps in each case here; naming one stream switches
  // the other off, and a tail of 50000 is capped like any other.
  EXPECT_EQ(export_query(R"({"format":"text","stream":"stderr","tail":"50000"})"),
            (EngineLogQuery{false, false, true, 0, 0, true, "10000"}));
  EXPECT_EQ(export_query(R"({"format":"json","stream":"stdout","filter":null})"),
            (EngineLogQuery{false, true, false, 0, 0, true, "200"}));
  // In the array form the tail is the fifth of seven elements, and a null stream selects both
  // streams.
  EXPECT_EQ(export_query(R"(["json",null,null,null,"5",null,true])"), (EngineLogQuery{false, true, true, 0, 0, true, "5"}));
}

// Objects may leave out optional fields, but arrays must have exactly the record's length: too few
// elements and too many give different messages. Variant names are case-sensitive, and a time
// without an offset is refused.
TEST(LogRequests, OptionRecordsRefuseWhatTheyCannotRead) {
  struct Case {
    const char* text;
    bool logs;  // LogsOption, else ExportOption
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({})", false, "missing field `format`"},
      {R"({"format":"json","tail":5})", false, "invalid type: integer `5`, expected a string"},
      {R"({"format":"json","stream":"STDERR"})", false, "unknown variant `STDERR`, expected one of `stdout`, `stderr`"},
      {R"({"format":"json","include_ansi":"yes"})", false, "invalid type: string \"yes\", expected a boolean"},
      {R"(["json",null])", false, "invalid length 2, expected struct ExportOption with 7 elements"},
      {R"("json")", false, "invalid type: string \"json\", expected struct ExportOption"},
      {R"({"format":"json","filter":{"keyword":"x","use_regex":true}})", false, "missing field `case_sensitive`"},
      {R"({"since":"yesterday"})", true, "invalid RFC 3339 date and time `yesterday`"},
      {R"({"since":"2024-05-01T10:00:00"})", true, "invalid RFC 3339 date and time `2024-05-01T10:00:00`"},
      {R"({"tail":200})", true, "invalid type: integer `200`, expected a string"},
      {R"([true,"1",null,null])", true, "invalid length 4, expected struct LogsOption with 5 elements"},
      {R"([true,"1",null,null,true,1])", true, "fewer elements in array"},
  };
  for (const Case& c : cases) {
    const auto value = nlohmann::json::parse(c.text);
    try {
      if (c.logs) {
        (void)read_logs_option(value);
      } else {
        (void)read_export_option(value);
      }
      // Reached only if the reader accepted the value, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << c.text << " was read";
    } catch (const ::tidewharf::json::Error& e) {
      // Only a part of the message has to match, so the text around it may change freely.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.text << ": " << e.what();
    }
  }
  EXPECT_EQ(read_log_stream_filter(nullptr), std::nullopt);
  EXPECT_EQ(read_log_stream_filter("stderr"), LogStreamFilter::Stderr);
  // The elements are keyword, case_sensitive and use_regex, in that order.
  EXPECT_EQ(deserialize_log_search_filter(nlohmann::json::parse(R"(["a",true,false])")),
            (ipc::FilterState{"a", true, false}));
}

// The text before the first space counts as the timestamp if it parses; otherwise the whole line
// is the message and `now` is used, which is why a timestamp with no space after it stays in the
// message. Times are turned into UTC with 0, 3, 6 or 9 fraction digits, so .1234 prints as
// .123400. Trailing line breaks are dropped before the inner ones are escaped.
TEST(LogLines, SplitTimestampsAndEscapeLineBreaks) {
  const LogInstant now = at("2030-01-02T03:04:05.5Z");
  const std::string now_text = "2030-01-02T03:04:05.500+00:00";
  struct Case {
    std::string text, timestamp, message;
  };
  const std::vector<Case> cases = {
      {"2024-05-01T10:00:00.5Z hello\r\n", "2024-05-01T10:00:00.500+00:00", "hello"},
      {"2024-05-01T10:00:00.1234Z x", "2024-05-01T10:00:00.123400+00:00", "x"},
      {"2024-05-01T10:00:00.123456789Z x", "2024-05-01T10:00:00.123456789+00:00", "x"},
      {"2024-05-01T10:00:00.000000000Z x", "2024-05-01T10:00:00+00:00", "x"},
      {"2024-05-01T12:30:00+02:00 x y", "2024-05-01T10:30:00+00:00", "x y"},
      {"2024-05-01t10:00:00z lower", "2024-05-01T10:00:00+00:00", "lower"},
      {"2024-05-01T10:00:00Z ", "2024-05-01T10:00:00+00:00", ""},
      {"2024-05-01T10:00:00Z a\nb\r\n", "2024-05-01T10:00:00+00:00", "a\\nb"},
      {"2024-05-01 10:00:00Z spaced", now_text, "2024-05-01 10:00:00Z spaced"},
      {"hello world", now_text, "hello world"},
      {"a\nb\n", now_text, "a\\nb"},
      {"a\r\nb\n\r", now_text, "a\\n\\nb"},
      {"\r\n\n", now_text, ""},
      {"2024-05-01T10:00:00Z", now_text, "2024-05-01T10:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_log_line(c.text, now), std::make_pair(c.timestamp, c.message)) << c.text;
  }
  // Carriage return and line feed are escaped one by one, so a pair gives two marks. Unlike
  // split_log_line, this function trims nothing, as the next check shows.
  EXPECT_EQ(escape_line_breaks("a\r\nb\tc"), "a\\n\\nb\tc");
  EXPECT_EQ(escape_line_breaks("\nx\r"), "\\nx\\n");
}

// The counter is raised before it is used, so ids start at 1 and continue across calls that share
// it.
TEST(LogLines, ChunksBecomeNumberedLinesStandardInputTakesNoNumber) {
  std::uint64_t counter = 0;
  const std::vector<LogOutput> chunks = {
      {LogOutput::Kind::Stdout, "2024-05-01T10:00:00Z out\n"},
      {LogOutput::Kind::Stdin, "typed\n"},
      {LogOutput::Kind::Stderr, "2024-05-01T10:00:01Z bad \xff byte\n"},
      {LogOutput::Kind::Console, "2024-05-01T10:00:02Z tty\r\n"},
  };
  std::vector<ContainerLogLine> lines;
  for (const auto& chunk : chunks) {
    // Standard input yields no line and leaves the counter alone, so the stderr chunk after it
    // gets c1-2.
    if (auto line = log_output_to_line("c1", counter, chunk)) lines.push_back(*line);
  }
  // Console output is reported as stdout, and the invalid byte 0xff becomes U+FFFD. Its bytes
  // stand in an ordinary literal because raw strings do not interpret escapes.
  EXPECT_EQ(serialize_log_lines(lines),
            R"([{"id":"c1-1","timestamp":"2024-05-01T10:00:00+00:00","stream":"stdout","message":"out"},)"
            R"({"id":"c1-2","timestamp":"2024-05-01T10:00:01+00:00","stream":"stderr","message":"bad )"
            "\xef\xbf\xbd"
            R"( byte"},{"id":"c1-3","timestamp":"2024-05-01T10:00:02+00:00","stream":"stdout","message":"tty"}])");
  EXPECT_EQ(counter, 3U);
  EXPECT_EQ(text_line_to_log_line("pod", counter, "2024-05-01T10:00:03Z from a pod").id, "pod-4");
  // The backslash of an escaped line break is itself escaped in JSON, so a reader gets back the
  // two characters and not a real line break.
  EXPECT_EQ(serialize_log_entry({"t", "stdout", "a\\nb"}), R"({"timestamp":"t","stream":"stdout","message":"a\\nb"})");
}

// The filter searches message, stream and timestamp joined by single spaces: "here stderr" matches
// across the first join, and "^error$" fails because the stream follows the message. Ignoring case
// covers non-ASCII letters too, as ÄRGER finds ärger.
TEST(LogFilter, MatchesMessageStreamAndTimestamp) {
  const std::string ts = "2024-05-01T10:00:00+00:00";
  struct Case {
    std::optional<ipc::FilterState> filter;
    std::string stream, message;
    bool match;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "stdout", "anything", true},
      {ipc::FilterState{"", false, true}, "stdout", "anything", true},
      {ipc::FilterState{"ERROR", false, false}, "stdout", "error here", true},
      {ipc::FilterState{"ERROR", true, false}, "stdout", "error here", false},
      {ipc::FilterState{"stdout", false, false}, "stdout", "plain", true},
      {ipc::FilterState{"stdout", false, false}, "stderr", "plain", false},
      {ipc::FilterState{"2024-05", true, false}, "stderr", "plain", true},
      {ipc::FilterState{"here stderr", true, false}, "stderr", "error here", true},
      {ipc::FilterState{"ÄRGER", false, false}, "stdout", "großer ärger", true},
      {ipc::FilterState{"ärger", true, false}, "stdout", "ÄRGER", false},
      {ipc::FilterState{"ERR.R", false, true}, "stdout", "an error", true},
      {ipc::FilterState{"ERR.R", true, true}, "stdout", "an error", false},
      {ipc::FilterState{"^an .* stdout 2024", true, true}, "stdout", "an error", true},
      {ipc::FilterState{"^error$", true, true}, "stdout", "error", false},
  };
  for (const Case& c : cases) {
    const auto pattern = build_filter_regex(c.filter);
    // An empty keyword builds no pattern even with use_regex set, and such a filter lets the line
    // through.
    EXPECT_EQ(pattern != nullptr, c.filter && c.filter->use_regex && !c.filter->keyword.empty());
    // The lowered keyword depends only on the filter, so it is computed outside the matching call
    // and passed in.
    const std::string lowered = lower_case_keyword(c.filter);
    EXPECT_EQ(log_line_matches_filter(ts, c.stream, c.message, c.filter, pattern.get(), &lowered), c.match)
        << (c.filter ? c.filter->keyword : "<none>") << " / " << c.message;
  }
  try {
    (void)build_filter_regex(ipc::FilterState{"[", true, true});
    ADD_FAILURE() << "a lone [ compiled";
  } catch (const InvalidLogPattern& e) {
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Invalid regex: ", 0), 0U) << e.what();
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
