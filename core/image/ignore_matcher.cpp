#include "core/image/ignore_matcher.hpp"

#include <fnmatch.h>

#include <fstream>
#include <span>
#include <sstream>
#include <vector>

#include "platform/logging.hpp"

namespace tidewharf::core::image {
namespace {

// A glob is invalid when a character class is never closed or the pattern
// ends inside an escape.
bool valid_glob(std::string_view glob) {
  for (std::size_t i = 0; i < glob.size(); ++i) {
    if (glob[i] == '\\') {
      if (++i == glob.size()) return false;
    } else if (glob[i] == '[') {
      std::size_t j = i + 1;
      if (j < glob.size() && (glob[j] == '!' || glob[j] == '^')) ++j;
      if (j < glob.size() && glob[j] == ']') ++j;
      while (j < glob.size() && glob[j] != ']') ++j;
      if (j == glob.size()) return false;
      i = j;
    }
  }
  return true;
}

// One line as a pattern; false for a blank line or a comment.
bool parse_line(std::string_view line, IgnoreMatcher::Pattern& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Trailing blanks go unless escaped.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
    if (line.size() >= 2 && line[line.size() - 2] == '\\') break;
    line.remove_suffix(1);
  }
  if (line.empty() || line.front() == '#') return false;
  out = {};
  if (line.front() == '!') {
    out.negated = true;
    line.remove_prefix(1);
  } else if (line.size() >= 2 && line.front() == '\\' && (line[1] == '!' || line[1] == '#')) {
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/') {
    out.dir_only = true;
    line.remove_suffix(1);
  }
  out.glob = std::string(line);
  return !out.glob.empty() || out.negated || out.dir_only;
}

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    if (slash != 0) parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool name_matches(std::string_view glob, std::string_view name) {
  return ::fnmatch(std::string(glob).c_str(), std::string(name).c_str(), 0) == 0;
}

// A "**" part stands for any number of folders; at the end it stands for
// everything below, but not for the folder itself.
bool parts_match(std::span<const std::string_view> glob, std::span<const std::string_view> path) {
  if (glob.empty()) return path.empty();
  if (glob.front() == "**") {
    if (glob.size() == 1) return !path.empty();
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (parts_match(glob.subspan(1), path.subspan(skip))) return true;
    }
    return false;
  }
  return !path.empty() && name_matches(glob.front(), path.front()) && parts_match(glob.subspan(1), path.subspan(1));
}

// A pattern without a slash matches an entry's own name at any depth; one
// with a slash (a leading one included) is anchored at the context root
// and matched part by part against the whole path.
bool glob_matches(std::string_view glob, std::string_view path) {
  if (glob.find('/') == std::string_view::npos) {
    const std::size_t slash = path.rfind('/');
    return name_matches(glob, slash == std::string_view::npos ? path : path.substr(slash + 1));
  }
  const auto glob_parts = split_path(glob);
  const auto path_parts = split_path(path);
  return parts_match(glob_parts, path_parts);
}

}  // namespace

IgnoreMatcher IgnoreMatcher::from_text(std::string_view text, bool* complete) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<Pattern> patterns;
  bool whole = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    Pattern pattern;
    if (!parse_line(line, pattern)) continue;
    if (!valid_glob(pattern.glob)) {
      whole = false;
      break;
    }
    patterns.push_back(std::move(pattern));
  }
  if (complete) *complete = whole;
  return IgnoreMatcher(std::move(patterns));
}

bool IgnoreMatcher::excludes(std::string_view path, bool is_dir) const {
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    if (glob_matches(it->glob, path)) return !it->negated;
  }
  return false;
}

IgnoreMatcher dockerignore_matcher(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  bool complete = false;
  IgnoreMatcher matcher = in && !in.bad() ? IgnoreMatcher::from_text(text.str(), &complete) : IgnoreMatcher();
  if (!complete) platform::module_logger("tidewharf_core::image::progress")->warn("No .dockerignore file");
  return matcher;
}

}  // namespace tidewharf::core::image
