#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidewharf::core::engine {

// Percent-encodes one path value (a name or id): everything but the
// unreserved characters (letters, digits, "-", ".", "_", "~") is encoded, so
// "?" and "#" stay inside the value. Throws std::invalid_argument for an empty
// value or one with an empty, "." or ".." part between slashes, which the
// engine would resolve into another endpoint.
std::string encode_path_segment(std::string_view segment);

// Percent-encodes one query key or value (the same unreserved set).
std::string encode_query_component(std::string_view text);

// Builds "path?k=v&k2=v2" with every key and value encoded; no "?" when the
// query is empty.
class Target {
 public:
  explicit Target(std::string path) : path_(std::move(path)) {}
  // Appends "/" and the encoded segment to the path.
  Target& segment(std::string_view value);
  // Appends a raw, already safe, path piece such as "/json".
  Target& literal(std::string_view piece);
  Target& query(std::string_view key, std::string_view value);
  Target& flag(std::string_view key, bool value);  // "true" or "false"
  std::string str() const;

 private:
  std::string path_;
  std::vector<std::pair<std::string, std::string>> query_;
};

}  // namespace tidewharf::core::engine
