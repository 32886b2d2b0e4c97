/*
 * Turns an archive with one folder per app into stack templates. The importer picks compose files
 * by path, looks up the .env file beside each, collects the variables and passes them with the
 * text to the template builder, which adds the hash and the warnings. Variables and absolute bind
 * paths are found by regular expressions on the raw text, not on parsed YAML, so comments are
 * searched too.
 */
#include "core/apps/compose_repo.hpp"

#include <map>
#include <set>

#include <re2/re2.h>

#include "core/apps/ascii_text.hpp"
#include "core/apps/content_hash.hpp"
#include "core/apps/policy.hpp"
#include "core/apps/portainer_normalizer.hpp"
#include "core/apps/unicode_regex.hpp"
#include "core/host_resolver/uuid.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::apps {

namespace {

// In variable, $$ is tried first and consumed whole, so $$NAME yields no name. A match ends with
// the name: ${A:-x} gives A, and the fallback x is not captured. The bind patterns want a path
// that starts with / or a drive letter, in a short list item or on a source: line.
struct Patterns {
  std::unique_ptr<re2::RE2> variable = compile_unicode_pattern(R"((\$\$)|\$\{?([A-Za-z_][A-Za-z0-9_]*))");
  std::unique_ptr<re2::RE2> absolute_bind =
      compile_unicode_pattern(R"((?m)^\s*-\s*["']?(/[^:'"\s]+|[A-Za-z]:\\[^:'"\s]+):)");
  std::unique_ptr<re2::RE2> long_bind_source =
      compile_unicode_pattern(R"((?m)^\s*source:\s*["']?(/[^\s'"]+|[A-Za-z]:\\[^\s'"]+))");
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

std::map<std::string, std::string, std::less<>> env_defaults(std::string_view env_file) {
  std::map<std::string, std::string, std::less<>> out;
  std::size_t i = 0;
  while (i < env_file.size()) {
    // Without a final newline find returns npos; min then ends the line at the end of the text,
    // and end + 1 stops the loop.
    const std::size_t end = std::min(env_file.find('\n', i), env_file.size());
    std::string_view line = env_file.substr(i, end - i);
    i = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_ascii(line);
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_ascii(line.substr(0, eq));
    if (key.empty()) continue;
    // A later line replaces an earlier one with the same key. The split is at the first =, so
    // LIST=a=b gives a=b. Quotes stay in the value, and export B=2 is stored under the key "export
    // B".
    out.insert_or_assign(std::string(key), std::string(trim_ascii(line.substr(eq + 1))));
  }
  return out;
}

}  // namespace

std::vector<VariableDecl> collect_compose_variables(std::string_view compose,
                                                    const std::optional<std::string_view>& env_file) {
  const auto defaults = env_file ? env_defaults(*env_file) : decltype(env_defaults("")){};
  std::vector<VariableDecl> out;
  std::set<std::string, std::less<>> seen;
  re2::StringPiece input(compose.data(), compose.size());
  re2::StringPiece escape, name;
  while (re2::RE2::FindAndConsume(&input, *patterns().variable, &escape, &name)) {
    // RE2 gives a group that took no part in the match null data, so non-null means $$ was
    // matched.
    if (escape.data() != nullptr) continue;
    std::string variable(name.data(), name.size());
    if (!seen.insert(variable).second) continue;
    VariableDecl decl{.name = variable};
    if (const auto d = defaults.find(variable); d != defaults.end()) decl.default_value = d->second;
    out.push_back(std::move(decl));
  }
  return out;
}

std::optional<CompatWarning> absolute_bind_warning(std::string_view compose) {
  const re2::StringPiece input(compose.data(), compose.size());
  if (!re2::RE2::PartialMatch(input, *patterns().absolute_bind) &&
      !re2::RE2::PartialMatch(input, *patterns().long_bind_source)) {
    return std::nullopt;
  }
  return new_compat_warning("volumes", "compose contains absolute host bind path(s); data is written to the host "
                                       "filesystem as-is");
}

std::vector<CompatWarning> compose_warnings(std::string_view compose) {
  std::vector<CompatWarning> out;
  if (auto warning = absolute_bind_warning(compose)) out.push_back(std::move(*warning));
  for (const auto& finding : scan_policy(compose)) out.push_back(compat_warning_from_rule(finding.key));
  return out;
}

NewSourceTemplate stack_template(std::string external_id, std::string name, std::string compose,
                                 std::vector<std::string> categories, std::vector<VariableDecl> variables,
                                 const std::string& source_id) {
  NewSourceTemplate t;
  t.id = host_resolver::random_uuid_v4();
  t.source_id = source_id;
  t.external_id = std::move(external_id);
  t.kind = "stack";
  t.name = std::move(name);
  t.config = canonical_config_for_stack(std::move(categories));
  // Needs the config set just above and the compose text still in place, which is why compose is
  // moved into the template last.
  t.content_hash = compute_template_content_hash(t.config, compose);
  t.compat_warnings = compose_warnings(compose);
  t.variables = std::move(variables);
  t.compose_content = std::move(compose);
  return t;
}

ArchiveImportResult import_compose_repo_archive(const std::vector<RepoArchiveFile>& files,
                                                const std::string& source_id) {
  ArchiveImportResult result;
  std::set<std::string, std::less<>> seen;
  for (const auto& file : files) {
    const std::string lower = lower_ascii(file.path);
    const bool compose = lower.ends_with("/docker-compose.yml") || lower.ends_with("/docker-compose.yaml") ||
                         lower.ends_with("/compose.yml") || lower.ends_with("/compose.yaml");
    if (!compose) continue;
    const auto slash = file.path.find('/');
    const std::string app = file.path.substr(0, slash);
    // Counts as skipped a file nested deeper than APP/FILE, a further compose file of an app
    // already imported, and text that is not UTF-8. Since seen is filled after this check, a
    // rejected file does not block a later good one of the same app. A compose file at the archive
    // root has no slash, fails the suffix test above and is not counted.
    if (file.path.find('/', slash + 1) != std::string::npos || seen.contains(app) ||
        !platform::valid_utf8(file.content)) {
      ++result.skipped;
      continue;
    }
    std::optional<std::string_view> env;
    const std::string env_path = app + "/.env";
    for (const auto& other : files) {
      if (other.path != env_path) continue;
      // A view into files, which outlives the scan below. The path comparison is case-sensitive,
      // so web does not take its defaults from Web/.env.
      if (platform::valid_utf8(other.content)) env = other.content;
      break;
    }
    seen.insert(app);
    result.templates.push_back(
        stack_template(app, app, file.content, {}, collect_compose_variables(file.content, env), source_id));
  }
  return result;
}

}  // namespace tidewharf::core::apps
