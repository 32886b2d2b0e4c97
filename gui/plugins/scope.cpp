/*
 * Decides whether scope patterns admit a path or a URL. A path is first made canonical and cut
 * into segments; each pattern then becomes a canonical base directory, compared literally, and the
 * segments after it, compared by wildcard. URLs are matched as whole texts. Nothing is cached, so
 * path checks read the links on the disk anew each time.
 */
#include "gui/plugins/scope.hpp"

#include <fnmatch.h>

#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "gui/plugins/base_dirs.hpp"

namespace tidewharf::gui::plugins {
namespace {

using Path = std::filesystem::path;
using Segments = std::vector<std::string>;

// As the kernel: a path that goes through more links than this is refused.
constexpr int kMaxLinks = 40;

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "/" gives no segments. The leading
// slash is lost too; join_segments puts it back.
Segments split_segments(std::string_view text) {
  Segments out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t slash = text.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
    if (end > start) out.emplace_back(text.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

Path join_segments(const Segments& segments) {
  Path out("/");
  for (const auto& s : segments) out /= s;
  return out;
}

// Matches path segments against pattern segments: "**" takes one segment or
// more, any other pattern segment exactly one by wildcard rules.
bool match_segments(std::span<const std::string> pattern, std::span<const std::string> path) {
  if (pattern.empty()) return path.empty();
  if (pattern.front() == "**") {
    for (std::size_t taken = 1; taken <= path.size(); ++taken) {
      if (match_segments(pattern.subspan(1), path.subspan(taken))) return true;
    }
    return false;
  }
  if (path.empty()) return false;
  // Without flags, "*" also matches a leading dot, so hidden entries are covered.
  if (::fnmatch(pattern.front().c_str(), path.front().c_str(), 0) != 0) return false;
  return match_segments(pattern.subspan(1), path.subspan(1));
}

// The pattern's directory, made canonical, and the segments after its
// variable; none when the variable is unknown or this machine lacks the
// folder.
std::optional<std::pair<Segments, Segments>> resolve_pattern(const std::string& pattern,
                                                               const shell::AppHandle& app) {
  if (pattern.empty() || pattern.front() != '$') return std::nullopt;
  const std::size_t slash = pattern.find('/');
  // For "$HOME/x" the slash is at 5, so four characters after the "$" are taken: "HOME".
  const std::string_view variable = std::string_view(pattern).substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const auto which = base_directory_from_variable(variable);
  if (!which) return std::nullopt;
  const auto dir = base_directory(*which, app);
  if (!dir) return std::nullopt;
  // The requested path has its links followed, so the base must have too; if the home folder were
  // reached through a link, the two would otherwise never agree.
  Segments base = split_segments(canonical_for_scope(*dir).string());
  Segments rest = slash == std::string::npos ? Segments{} : split_segments(std::string_view(pattern).substr(slash + 1));
  return std::make_pair(std::move(base), std::move(rest));
}

bool path_matches(const std::string& pattern, const Segments& path, const shell::AppHandle& app) {
  const auto resolved = resolve_pattern(pattern, app);
  if (!resolved) return false;
  const auto& [base, rest] = *resolved;
  // Guards the indexing in the loop and the subspan after it.
  if (path.size() < base.size()) return false;
  // The directory part is compared as it is: a folder name holding "*" or
  // "[" is no wildcard.
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (path[i] != base[i]) return false;
  }
  return match_segments(rest, std::span<const std::string>(path).subspan(base.size()));
}

}  // namespace

Path canonical_for_scope(const Path& path) {
  const Path absolute = path.is_absolute() ? path : std::filesystem::current_path() / path;
  std::deque<std::string> todo;
  for (auto& s : split_segments(absolute.string())) todo.push_back(std::move(s));
  Segments done;
  int links = 0;
  while (!todo.empty()) {
    std::string segment = std::move(todo.front());
    todo.pop_front();
    if (segment == ".") continue;
    if (segment == "..") {
      // Since done holds no links, dropping its last segment gives the real parent. At the root,
      // ".." stays at the root.
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(segment);
    const Path candidate = join_segments(done);
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(candidate, ec);
    // A part that does not exist or cannot be examined is kept as plain text, so a file yet to be
    // created can be checked.
    if (ec || !std::filesystem::is_symlink(status)) continue;
    if (++links > kMaxLinks) {
      throw std::filesystem::filesystem_error("too many levels of symbolic links", candidate,
                                              std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    const Path target = std::filesystem::read_symlink(candidate);
    // The link's own name goes, so a relative target continues from the folder holding the link;
    // an absolute one starts again at the root.
    done.pop_back();
    if (target.is_absolute()) done.clear();
    const Segments inner = split_segments(target.string());
    // The target goes in front of the remaining segments, so links inside it are followed before
    // the walk goes on.
    todo.insert(todo.begin(), inner.begin(), inner.end());
  }
  return join_segments(done);
}

Path canonical_keeping_last(const Path& path) {
  const Path absolute = path.is_absolute() ? path : std::filesystem::current_path() / path;
  const std::string text = absolute.string();
  Segments segments = split_segments(text);
  // An empty list means the root, which has no last part to keep.
  if (segments.empty() || text.back() == '/' || segments.back() == "." || segments.back() == "..") {
    return canonical_for_scope(absolute);
  }
  const std::string last = std::move(segments.back());
  segments.pop_back();
  return canonical_for_scope(join_segments(segments)) / last;
}

bool path_in_scope(const ScopeLists& scope, const Path& path, const shell::AppHandle& app) {
  return canonical_path_in_scope(scope, canonical_for_scope(path), app);
}

bool canonical_path_in_scope(const ScopeLists& scope, const Path& canonical, const shell::AppHandle& app) {
  const Segments segments = split_segments(canonical.string());
  // The whole deny list is tried before any allow pattern, so the order of patterns within a list
  // does not change the answer.
  for (const auto& pattern : scope.deny) {
    if (path_matches(pattern, segments, app)) return false;
  }
  for (const auto& pattern : scope.allow) {
    if (path_matches(pattern, segments, app)) return true;
  }
  return false;
}

bool url_in_scope(const ScopeLists& scope, const std::string& url) {
  for (const auto& pattern : scope.deny) {
    if (::fnmatch(pattern.c_str(), url.c_str(), 0) == 0) return false;
  }
  for (const auto& pattern : scope.allow) {
    if (::fnmatch(pattern.c_str(), url.c_str(), 0) == 0) return true;
  }
  return false;
}

}  // namespace tidewharf::gui::plugins
