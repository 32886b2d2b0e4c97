#include "json/document_check.hpp"

#include <string>

#include "json/pull_reader.hpp"

namespace tidewharf::json {

void check_document(std::string_view text) {
  PullReader reader(text);
  // One byte per open array ('[') or object ('{').
  std::string open;
  for (;;) {
    // A value starts here: scalars are read whole (a string's content is
    // checked, not kept), so they are checked as parse() checks them.
    switch (reader.peek()) {
      case ValueKind::Array:
        reader.begin_array();
        open.push_back('[');
        break;
      case ValueKind::Object:
        reader.begin_object();
        open.push_back('{');
        break;
      default:
        (void)reader.check_token();
        break;
    }
    // Then close what ends here, up to the next value.
    for (;;) {
      if (open.empty()) {
        reader.finish();
        return;
      }
      if (open.back() == '[') {
        if (reader.next_element()) break;
        reader.end_array();
      } else {
        if (reader.next_key()) break;
        reader.end_object();
      }
      open.pop_back();
    }
  }
}

}  // namespace tidewharf::json
