#pragma once

// The aligned text layouts of the readable output: tables and labelled
// key-value blocks. Widths count characters, not bytes.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tidewharf::cli::output {

using Row = std::vector<std::string>;

// `text` padded with spaces to `width` characters (never cut).
std::string pad_cell(std::string_view text, std::size_t width);
// The same with the spaces in front (right-aligned).
std::string pad_cell_right(std::string_view text, std::size_t width);

// Header line, rule line of "-", one line per row; columns joined by two
// spaces, every cell padded to its column's width; no final newline.
std::string render_table(const std::vector<std::string_view>& headers, const std::vector<Row>& rows);

// "label<pad>  value" lines, labels padded to the longest; no final newline.
std::string render_key_values(const std::vector<std::pair<std::string_view, std::string>>& pairs);

}  // namespace tidewharf::cli::output
