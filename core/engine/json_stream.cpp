#include "core/engine/json_stream.hpp"

namespace tidewharf::core::engine {

std::vector<std::string> JsonStreamSplitter::feed(std::string_view chunk) {
  std::vector<std::string> done;
  for (char c : chunk) {
    if (current_.empty() && depth_ == 0) {
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    }
    current_.push_back(c);
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      continue;
    }
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      if (--depth_ <= 0) {
        depth_ = 0;
        done.push_back(std::move(current_));
        current_.clear();
      }
    }
  }
  return done;
}

}  // namespace tidewharf::core::engine
