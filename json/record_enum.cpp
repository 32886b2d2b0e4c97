#include "json/record_enum.hpp"

namespace tidewharf::json::detail {

std::size_t find_name(const std::string_view* names, std::size_t count, std::string_view name) {
  for (std::size_t i = 0; i < count; ++i) {
    if (names[i] == name) return i;
  }
  return count;
}

std::vector<std::string_view> name_list(const std::string_view* names, std::size_t count) {
  return {names, names + count};
}

void fail_unknown(const std::string_view* names, std::size_t count, std::string_view name, bool redact) {
  const auto expected = name_list(names, count);
  throw ReadError(redact ? unknown_variant_redacted(expected) : unknown_variant(name, expected));
}

}  // namespace tidewharf::json::detail
