#pragma once

#include <string>
#include <string_view>

namespace tidewharf::platform {

// Every occurrence of `from` in `text` replaced by `to`, left to right. The
// search goes on after each inserted `to`, never inside it, so a `to` that
// contains `from` cannot be matched again. An empty `from` changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace tidewharf::platform
