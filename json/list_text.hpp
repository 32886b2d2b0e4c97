#pragma once

// A long list of records as compact text, written one element at a time.

#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/writer.hpp"

namespace tidewharf::json {

// The text to_text gives the whole vector, without the value tree of the
// whole list at once: a long list's tree costs more to build, hold and free
// than its text does to write.
template <class T, class C = codec<T>>
std::string list_to_text(const std::vector<T>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.push_back(',');
    write_to(out, C::write(items[i]));
  }
  out.push_back(']');
  return out;
}

}  // namespace tidewharf::json
