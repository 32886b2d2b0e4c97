#pragma once

#include <string_view>
#include <vector>

namespace tidewharf::core::wsl {

// The lines of a tool's output: split at "\n", a "\r" before it dropped; a
// final line feed ends the last line and opens no empty one.
std::vector<std::string_view> split_output_lines(std::string_view text);

}  // namespace tidewharf::core::wsl
