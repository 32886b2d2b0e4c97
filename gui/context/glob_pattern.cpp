/*
 * Scans a wildcard pattern for broken escapes and classes when it is made, and leaves the matching
 * itself to fnmatch.
 */
#include "gui/context/glob_pattern.hpp"

#include <fnmatch.h>

namespace tidewharf::gui::context {

GlobPattern GlobPattern::compile(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      if (++i == text.size()) throw GlobPatternError("glob pattern ends in an escape: " + text);
    } else if (text[i] == '[') {
      // A "]" right after "[" or "[!" belongs to the class.
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '!' || text[j] == '^')) ++j;
      if (j < text.size() && text[j] == ']') ++j;
      while (j < text.size() && text[j] != ']') ++j;
      if (j == text.size()) throw GlobPatternError("glob pattern has an unclosed class: " + text);
      // Stops on the closing "]", and the loop's own step moves past it.
      i = j;
    }
  }
  return GlobPattern(std::move(text));
}

bool GlobPattern::matches(std::string_view label) const {
  const std::string subject(label);
  // With flags 0, "*" also matches "/" and a leading dot. An fnmatch error counts as no match.
  return ::fnmatch(text_.c_str(), subject.c_str(), 0) == 0;
}

}  // namespace tidewharf::gui::context
