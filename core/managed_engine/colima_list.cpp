/*
 * Reads the machine list line by line, trying each line as a JSON record and keeping those that
 * succeed. Nothing is thrown for a bad line, so an output without rows gives an empty list.
 */
#include "core/managed_engine/colima_list.hpp"

#include "json/record_error.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_MANAGED_ENGINE_COLIMA_LIST_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::managed_engine {

ColimaListEntry deserialize_colima_list_entry(std::string_view line) {
  return json::read_text<ColimaListEntry>(line);
}

std::vector<ColimaListEntry> parse_colima_list(std::string_view output) {
  std::vector<ColimaListEntry> rows;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    try {
      // The reader throws before push_back runs, so a failed line adds no partial row. Empty lines
      // are dropped the same way.
      rows.push_back(deserialize_colima_list_entry(line));
    } catch (const json::Error&) {
      // Not a row of the list: the tool's other output is no error here.
      continue;
    }
  }
  return rows;
}

}  // namespace tidewharf::core::managed_engine
