#pragma once

// The exclusion rules of a build context's ignore file, in the gitignore
// format: one pattern a line, "!" re-includes, a trailing "/" limits a
// pattern to directories, the last matching pattern decides. A pattern
// without a slash is tested against an entry's own name, at every depth of
// the context; one with a slash ("sub/*.log", "/build", "**/cache") is
// anchored at the context root and tested against the entry's whole path,
// "*" never crossing a slash and a "**" part standing for any number of
// folders.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::core::image {

class IgnoreMatcher {
 public:
  struct Pattern {
    std::string glob;
    bool negated = false;
    bool dir_only = false;
  };

  IgnoreMatcher() = default;
  explicit IgnoreMatcher(std::vector<Pattern> patterns) : patterns_(std::move(patterns)) {}

  // Reads the patterns of an ignore file's text. Reading stops at the first
  // line that is not a valid pattern; `complete` tells whether it did.
  static IgnoreMatcher from_text(std::string_view text, bool* complete = nullptr);

  bool empty() const { return patterns_.empty(); }
  const std::vector<Pattern>& patterns() const { return patterns_; }
  // Whether the entry at `path` (relative to the context root, parts joined
  // with "/") is left out of the context.
  bool excludes(std::string_view path, bool is_dir) const;

 private:
  std::vector<Pattern> patterns_;
};

// The matcher of the ignore file at `path`. A missing or unreadable file, or
// one with an invalid line, logs a warning and gives the patterns read so far.
IgnoreMatcher dockerignore_matcher(const std::filesystem::path& path);

}  // namespace tidewharf::core::image
