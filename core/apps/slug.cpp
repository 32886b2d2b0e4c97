#include "core/apps/slug.hpp"

namespace tidewharf::core::apps {

std::string slugify_external_id(std::string_view title) {
  std::string out;
  bool after_separator = false;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(title[i]);
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
      after_separator = false;
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
      after_separator = false;
    } else {
      // A multi-byte character counts once: its continuation bytes add
      // nothing after the separator its lead byte wrote.
      if (!after_separator) out += '-';
      after_separator = true;
    }
  }
  const auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return "app";
  const auto last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

std::string unique_external_id(const std::string& slug, ExternalIdCounts& counts) {
  std::size_t n = ++counts[slug];
  if (n == 1) return slug;
  for (;; ++n) {
    std::string candidate = slug + "-" + std::to_string(n);
    if (counts.find(candidate) != counts.end()) continue;
    counts.emplace(candidate, 1);
    return candidate;
  }
}

}  // namespace tidewharf::core::apps
