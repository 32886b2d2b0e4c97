/*
 * Turns value trees into compact text, and chains the splice records open on a thread so that only
 * the innermost is asked to take a text.
 */
#include "json/sorted_json_text.hpp"

#include "json/writer.hpp"

namespace tidewharf::json {

namespace {
thread_local TextSplices* current_splices = nullptr;
}  // namespace

SortedJsonText sorted_json_text(const nlohmann::json& value) { return SortedJsonText{write(value)}; }

TextSplices::TextSplices(const std::string& out, std::size_t min_size)
    : out_(&out), min_size_(min_size), outer_(current_splices) {
  current_splices = this;
}

TextSplices::~TextSplices() { current_splices = outer_; }

bool TextSplices::take(const std::string& out, const std::string& text) {
  TextSplices* splices = current_splices;
  if (!splices || splices->out_ != &out || text.size() < splices->min_size_) return false;
  // `out` does not grow here, so texts taken back to back share an offset and their list order
  // decides.
  splices->splices_.push_back({out.size(), text});
  return true;
}

}  // namespace tidewharf::json
