#pragma once

// A shell-style wildcard pattern ("*", "?", "[...]") over window and web
// view labels, checked when it is made and keeping its text.

#include <stdexcept>
#include <string>
#include <string_view>

namespace tidewharf::gui::context {

class GlobPatternError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GlobPattern {
 public:
  // Throws GlobPatternError for an unclosed "[" or a trailing "\".
  static GlobPattern compile(std::string text);

  const std::string& text() const { return text_; }
  bool matches(std::string_view label) const;
  friend bool operator==(const GlobPattern& a, const GlobPattern& b) { return a.text_ == b.text_; }

 private:
  explicit GlobPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace tidewharf::gui::context
