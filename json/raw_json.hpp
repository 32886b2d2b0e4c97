#pragma once

#include <string>

namespace tidewharf::json {

// A JSON value kept as its text, for values a record passes on without
// looking inside: reading checks only its syntax and builds nothing.
struct RawJson {
  std::string text;
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

}  // namespace tidewharf::json
