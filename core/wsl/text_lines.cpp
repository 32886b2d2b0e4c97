/*
 * Cuts text into views of the caller's buffer, which must outlive them: "a\r\n\nb" gives "a", an
 * empty line and "b", and empty text gives no lines.
 */
#include "core/wsl/text_lines.hpp"

namespace tidewharf::core::wsl {

std::vector<std::string_view> split_output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace tidewharf::core::wsl
