#pragma once

// A JSON document tested whole without anything of it kept, for readers
// that read only part of a document in its own order yet must refuse every
// document parse() refuses.

#include <string_view>

#include "json/error.hpp"

namespace tidewharf::json {

// Throws Error for every text parse() refuses (strings checked for UTF-8
// and escapes, numbers for range, the nesting limit, trailing characters),
// the fault's text as the pull reader words it; returns for every other.
void check_document(std::string_view text);

}  // namespace tidewharf::json
