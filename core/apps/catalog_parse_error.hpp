#pragma once

#include <stdexcept>
#include <string>

namespace tidewharf::core::apps {

// A downloaded catalogue that cannot be read: the reader's message (with
// line and column when it came from the text itself).
class CatalogParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tidewharf::core::apps
