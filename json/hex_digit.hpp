#pragma once

namespace tidewharf::json::detail {

// The value of one hexadecimal digit, either case; -1 for any other byte.
int hex_value(char c);

}  // namespace tidewharf::json::detail
