#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::core::engine {

// Splits a byte stream of concatenated JSON documents (the engine's event and
// progress streams, with or without newlines between them) into whole
// documents, however the bytes are cut into chunks. Only objects and arrays
// are framed; white space between documents is dropped.
class JsonStreamSplitter {
 public:
  // Appends a chunk and returns every document it completed, in order.
  std::vector<std::string> feed(std::string_view chunk);
  // True while a document has started but not ended.
  bool pending() const { return !current_.empty(); }

 private:
  std::string current_;
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace tidewharf::core::engine
