#pragma once

// Templates from repositories of compose files: the plain layout (one
// folder per app) and the CasaOS app-store layout. Every template is a
// stack whose compose text is kept as it is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/apps/archive_import.hpp"
#include "core/apps/canonical_config.hpp"
#include "core/apps/template_records.hpp"

namespace tidewharf::core::apps {

struct ArchiveImportResult {
  std::vector<NewSourceTemplate> templates;
  // Compose files recognised as apps that could not be imported.
  std::uint64_t skipped = 0;
};

ArchiveImportResult import_compose_repo_archive(const std::vector<RepoArchiveFile>& files,
                                                const std::string& source_id);

// The variables the compose text references, once each in order of first
// use, with defaults from the env file text when one is given.
std::vector<VariableDecl> collect_compose_variables(std::string_view compose,
                                                    const std::optional<std::string_view>& env_file = std::nullopt);

// The warning about absolute host bind paths in the compose text, if any.
std::optional<CompatWarning> absolute_bind_warning(std::string_view compose);

// A stack template around the compose text: the stack configuration of the
// categories, the hash over both, the compose warnings and a new id.
NewSourceTemplate stack_template(std::string external_id, std::string name, std::string compose,
                                 std::vector<std::string> categories, std::vector<VariableDecl> variables,
                                 const std::string& source_id);

// The absolute-bind warning, then one "requires_ack" warning per policy
// finding of the compose text.
std::vector<CompatWarning> compose_warnings(std::string_view compose);

}  // namespace tidewharf::core::apps
