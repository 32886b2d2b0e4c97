#include "core/wsl/rows.hpp"

#include "ipc_types/host.hpp"

namespace tidewharf::core::wsl {
namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The next field separated by white space; empty when none is left.
std::string_view next_field(std::string_view& rest) {
  std::size_t start = 0;
  while (start < rest.size() && ascii_space(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !ascii_space(rest[end])) ++end;
  const std::string_view field = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return field;
}

}  // namespace

std::vector<std::string_view> wsl_output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool wsl_quiet_list_names(std::string_view text, std::string_view name) {
  for (const auto line : wsl_output_lines(text)) {
    if (equal_ignoring_ascii_case(ipc::trim_unicode(line), name)) return true;
  }
  return false;
}

bool wsl_verbose_list_says_running(std::string_view text, std::string_view name) {
  const std::string wanted = lower_ascii(name);
  for (const auto line : wsl_output_lines(text)) {
    const std::string lower = lower_ascii(line);
    if (lower.find(wanted) != std::string::npos && lower.find("running") != std::string::npos) return true;
  }
  return false;
}

WslListState parse_wsl_distro_state(std::string_view text, std::string_view name) {
  for (auto line : wsl_output_lines(text)) {
    while (!line.empty() && ascii_space(line.front())) line.remove_prefix(1);
    while (!line.empty() && line.front() == '*') line.remove_prefix(1);
    if (!equal_ignoring_ascii_case(next_field(line), name)) continue;
    const std::string state = lower_ascii(next_field(line));
    if (state == "running") return WslListState::Running;
    if (state == "stopped") return WslListState::Stopped;
    return WslListState::Undetermined;
  }
  return WslListState::NotListed;
}

}  // namespace tidewharf::core::wsl
