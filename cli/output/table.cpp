/*
 * Lays out text in columns by counting characters and filling with spaces. render_table makes two
 * passes: it first finds the column widths from headers and rows, then writes the lines through
 * pad_cell. The headers fix the number of columns, whatever the length of a row.
 */
#include "cli/output/table.hpp"

#include <algorithm>

#include "cli/output/cells.hpp"

namespace tidewharf::cli::output {

std::string pad_cell(std::string_view text, std::size_t width) {
  std::string out(text);
  const auto length = char_count(text);
  // The test guards an unsigned subtraction, which would wrap to a huge count for a text longer
  // than width. With width 5, "ab" gets 3 spaces.
  if (width > length) out.append(width - length, ' ');
  return out;
}

std::string pad_cell_right(std::string_view text, std::size_t width) {
  const auto length = char_count(text);
  std::string out(width > length ? width - length : 0, ' ');
  out += text;
  return out;
}

std::string render_table(const std::vector<std::string_view>& headers, const std::vector<Row>& rows) {
  std::vector<std::size_t> widths;
  widths.reserve(headers.size());
  for (const auto header : headers) widths.push_back(char_count(header));
  for (const auto& row : rows) {
    // Cells past the last header are ignored here and when printing.
    for (std::size_t i = 0; i < widths.size() && i < row.size(); ++i) {
      widths[i] = std::max(widths[i], char_count(row[i]));
    }
  }
  std::string out;
  auto line = [&](auto cell_of) {
    for (std::size_t i = 0; i < widths.size(); ++i) {
      if (i > 0) out += "  ";
      out += cell_of(i);
    }
  };
  line([&](std::size_t i) { return pad_cell(headers[i], widths[i]); });
  out += '\n';
  line([&](std::size_t i) { return std::string(widths[i], '-'); });
  for (const auto& row : rows) {
    out += '\n';
    // A row shorter than the headers gets blank cells, so row[i] is never read past its end.
    line([&](std::size_t i) { return pad_cell(i < row.size() ? row[i] : std::string(), widths[i]); });
  }
  return out;
}

std::string render_key_values(const std::vector<std::pair<std::string_view, std::string>>& pairs) {
  std::size_t width = 0;
  for (const auto& [label, value] : pairs) width = std::max(width, char_count(label));
  std::string out;
  for (const auto& [label, value] : pairs) {
    if (!out.empty()) out += '\n';
    out += pad_cell(label, width);
    out += "  ";
    out += value;
  }
  return out;
}

}  // namespace tidewharf::cli::output
