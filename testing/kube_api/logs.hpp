#pragma once

// The containers' logs a test writes through control, and the text a log
// request answers from them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace tidewharf::testing::kube_api {

struct LogLine {
  std::string time;  // RFC 3339 with nanoseconds, as timestamps=true prints it
  std::string text;
};

struct LogQuery {
  std::optional<std::uint64_t> tail_lines;
  std::optional<std::uint64_t> limit_bytes;
  std::optional<std::string> since_time;  // lines at or after it
  bool timestamps = false;
};

class LogBook {
 public:
  // (namespace, pod, container, previous instance)
  using Key = std::tuple<std::string, std::string, std::string, bool>;
  void append(const Key& key, const std::string& text);
  // Lines from index `from` on; empty when there are none.
  std::vector<LogLine> lines(const Key& key, std::size_t from = 0) const;
  bool has(const Key& key) const { return lines_.contains(key); }
  void clear() { lines_.clear(); }

 private:
  std::map<Key, std::vector<LogLine>> lines_;
};

// The text of the lines as the query asks (tail, since, timestamps, limit).
std::string render_log(const std::vector<LogLine>& lines, const LogQuery& query);
// The same time form as LogLine::time, `seconds_ago` before now.
std::string log_time(std::int64_t seconds_ago = 0);

}  // namespace tidewharf::testing::kube_api
