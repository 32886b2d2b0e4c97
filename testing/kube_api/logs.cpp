/*
 * Keeps container log lines by key, stamps each with the time it was appended, and renders a run
 * of lines as the text of a log request. render_log works only on the vector and query it is
 * given, so selecting lines never changes the book.
 */
#include "testing/kube_api/logs.hpp"

#include <chrono>
#include <ctime>
#include <sstream>

namespace tidewharf::testing::kube_api {

std::string log_time(std::int64_t seconds_ago) {
  auto now = std::chrono::system_clock::now() - std::chrono::seconds(seconds_ago);
  // The remainder is the part below one second; strftime can't print it, so it is added as nine
  // zero-padded digits.
  auto nanos =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() %
      1000000000;
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char base[32], text[48];
  std::strftime(base, sizeof base, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(text, sizeof text, "%s.%09lldZ", base, static_cast<long long>(nanos));
  return text;
}

void LogBook::append(const Key& key, const std::string& text) {
  std::stringstream in(text);
  // Creates the entry even when the text is empty, so has() is true afterwards.
  auto& lines = lines_[key];
  for (std::string line; std::getline(in, line);) lines.push_back({log_time(), line});
}

std::vector<LogLine> LogBook::lines(const Key& key, std::size_t from) const {
  auto it = lines_.find(key);
  if (it == lines_.end() || from >= it->second.size()) return {};
  return {it->second.begin() + static_cast<std::ptrdiff_t>(from), it->second.end()};
}

std::string render_log(const std::vector<LogLine>& lines, const LogQuery& query) {
  std::size_t start = 0;
  // The first 19 characters reach to the whole second and sort as text in time order. The loop
  // stops at the first line that is late enough, so lines must be in order.
  if (query.since_time) {
    while (start < lines.size() &&
           lines[start].time.substr(0, 19) < query.since_time->substr(0, 19))
      ++start;
  }
  // Counts among the lines that since_time left: with 5 lines, start 3 and a tail of 3, start
  // stays 3.
  if (query.tail_lines && lines.size() - start > *query.tail_lines)
    start = lines.size() - *query.tail_lines;
  std::string out;
  for (std::size_t i = start; i < lines.size(); ++i) {
    if (query.timestamps) out += lines[i].time + " ";
    out += lines[i].text + "\n";
  }
  if (query.limit_bytes && out.size() > *query.limit_bytes) out.resize(*query.limit_bytes);
  return out;
}

}  // namespace tidewharf::testing::kube_api
