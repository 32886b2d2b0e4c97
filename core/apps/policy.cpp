/*
 * Turns compose text into policy findings through one fixed table of regular expressions, compiled
 * on first use and shared by later calls. A check starts with one false flag per rule, lets the
 * text patterns and then the parsed document raise flags, and converts the raised flags to
 * findings at the end. Passes only ever set flags, so their results add up whatever their order.
 * The deployment check also fills in variables before matching and leaves out the risks the user
 * has accepted.
 */
#include "core/apps/policy.hpp"

#include <mutex>
#include <set>
#include <stdexcept>

#include <re2/re2.h>

#include "core/apps/policy_document.hpp"
#include "core/apps/unicode_regex.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_APPS_POLICY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::apps {

namespace {

struct RuleText {
  std::string_view id, field, message, pattern;
};

// A row's position is its rule index in the flags and findings. The document scan addresses rows 1
// (docker-socket) and 7 (security-opt-unconfined) by number, so moving or inserting rows means
// changing those constants too. The trailing \b keeps "network_mode: hostile" from matching host.
constexpr RuleText rule_texts[policy_rule_count] = {
    {"privileged", "privileged", "compose runs a privileged container (full host capabilities)",
     R"((?mi)^\s*privileged:\s*["']?true\b)"},
    {"docker-socket", "volumes", "compose mounts the Docker socket; this grants host-root-equivalent control",
     R"(/(var/)?run/docker\.sock)"},
    {"network-mode-host", "network_mode", "compose uses host network mode (shares the host network stack)",
     R"((?m)^\s*network_mode:\s*["']?host\b)"},
    {"pid-host", "pid", "compose shares the host PID namespace", R"((?m)^\s*pid:\s*["']?host\b)"},
    {"ipc-host", "ipc", "compose shares the host IPC namespace", R"((?m)^\s*ipc:\s*["']?host\b)"},
    {"cap-add", "cap_add", "compose adds Linux capabilities", R"((?m)^\s*cap_add:)"},
    {"devices", "devices", "compose passes through host devices", R"((?m)^\s*devices:)"},
    {"security-opt-unconfined", "security_opt", "compose disables seccomp/AppArmor confinement",
     R"((?m)(apparmor|seccomp)[:=]\s*unconfined\b)"},
    {"userns-host", "userns_mode", "compose uses the host user namespace (disables userns remapping)",
     R"((?m)^\s*userns_mode:\s*["']?host\b)"},
};

struct Compiled {
  // Owns the expressions on the heap, so the raw pointers kept in rules stay valid when this
  // vector grows or the struct is moved.
  std::vector<std::unique_ptr<re2::RE2>> patterns;
  std::vector<PolicyRule> rules;
  std::unique_ptr<re2::RE2> reference;
};

const Compiled& compiled() {
  // Built in full before anyone sees it; later callers only read.
  static const Compiled table = [] {
    Compiled c;
    for (const auto& r : rule_texts) {
      c.patterns.push_back(compile_unicode_pattern(r.pattern));
      c.rules.push_back({r.id, r.field, r.message, c.patterns.back().get()});
    }
    // Group 1 is $$, groups 2 and 3 are a braced name and its default, group 4 is a bare name. In
    // "$${SET}" group 1 takes both dollars, which leaves "{SET}" as plain text.
    c.reference = compile_unicode_pattern(
        R"((\$\$)|\$\{([A-Za-z_][A-Za-z0-9_]*)(?::-([^}]*))?\}|\$([A-Za-z_][A-Za-z0-9_]*))");
    return c;
  }();
  return table;
}

// Findings follow table order, not their order in the text. Accepted ids must match exactly, case
// included; an accepted id without a hit changes nothing.
std::vector<PolicyFinding> findings_of(const RuleHits& hits, const std::vector<std::string>& accepted_risks) {
  const std::set<std::string, std::less<>> accepted(accepted_risks.begin(), accepted_risks.end());
  std::vector<PolicyFinding> out;
  const auto& rules = policy_rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (hits[i] && !accepted.contains(rules[i].id)) out.push_back(finding_of(rules[i]));
  }
  return out;
}

}  // namespace

const std::vector<PolicyRule>& policy_rules() { return compiled().rules; }

const PolicyRule& policy_rule(std::string_view id) {
  for (const auto& rule : policy_rules()) {
    if (rule.id == id) return rule;
  }
  throw std::logic_error("no policy rule " + std::string(id));
}

// Copies the views into owned strings; the rule's id becomes the finding's key.
PolicyFinding finding_of(const PolicyRule& rule) {
  return {std::string(rule.id), std::string(rule.field), std::string(rule.message)};
}

// Works in one pass from left to right. Inserted values are not scanned again, so a value that
// itself holds $NAME stays as it is.
std::string interpolate_compose(std::string_view text, const ComposeVariables& variables) {
  const re2::RE2& reference = *compiled().reference;
  std::string out;
  out.reserve(text.size());
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[5];
  std::size_t pos = 0;
  while (pos <= text.size() &&
         reference.Match(input, pos, text.size(), re2::RE2::UNANCHORED, groups, 5)) {
    // The groups point into text, so pointer distance gives the offset. In "$SET-$EMPTY." the
    // matches start at 0 and 5, and the "-" and "." between and after them are copied unchanged.
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    out.append(text.substr(pos, start - pos));
    const std::string_view whole(groups[0].data(), groups[0].size());
    if (!groups[1].empty()) {
      out += whole;
    } else if (groups[2].data() != nullptr) {
      const auto found = variables.find(std::string_view(groups[2].data(), groups[2].size()));
      // A null pointer means the group took no part, while an empty default is present: an unknown
      // NOPE in "${NOPE:-}" becomes nothing, but "${NOPE}" stays as written.
      const bool has_default = groups[3].data() != nullptr;
      if (has_default) {
        // With a default, an empty value counts as unset; without one, it replaces the reference
        // with nothing.
        if (found != variables.end() && !found->second.empty()) {
          out += found->second;
        } else {
          out.append(groups[3].data(), groups[3].size());
        }
      } else {
        out += found != variables.end() ? std::string_view(found->second) : whole;
      }
    } else {
      const auto found = variables.find(std::string_view(groups[4].data(), groups[4].size()));
      out += found != variables.end() ? std::string_view(found->second) : whole;
    }
    pos = start + whole.size();
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

void add_text_hits(std::string_view text, RuleHits& hits) {
  const auto& rules = policy_rules();
  const re2::StringPiece input(text.data(), text.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (!hits[i] && re2::RE2::PartialMatch(input, *rules[i].pattern)) hits[i] = true;
  }
}

// The index is not checked and must be below policy_rule_count.
bool text_rule_matches(std::size_t rule, std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *policy_rules()[rule].pattern);
}

std::vector<PolicyFinding> scan_policy(std::string_view text) {
  RuleHits hits{};
  add_text_hits(text, hits);
  // Even without variables the document scan fills in defaults, so "privileged: ${P:-true}" is
  // found here though the text pattern misses it.
  add_document_hits(text, {}, hits);
  return findings_of(hits, {});
}

std::vector<PolicyFinding> check_deploy_policy(std::string_view compose, const ComposeVariables& variables,
                                               std::string_view override_yaml,
                                               const std::vector<std::string>& accepted_risks) {
  RuleHits hits{};
  std::string policy_text = interpolate_compose(compose, variables);
  // The line break keeps the override's first key at the start of a line, where the ^ patterns
  // look for it.
  policy_text += '\n';
  policy_text += override_yaml;
  add_text_hits(policy_text, hits);
  // The two documents are parsed apart: joined, they are no one document.
  add_document_hits(compose, variables, hits);
  add_document_hits(override_yaml, {}, hits);
  return findings_of(hits, accepted_risks);
}

// Inner ".." or doubled slashes are not resolved here; the document scan normalises a path before
// it asks.
bool is_docker_socket_path(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path == "/run/docker.sock" || path == "/var/run/docker.sock";
}

}  // namespace tidewharf::core::apps
