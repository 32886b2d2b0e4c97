#pragma once

// The CasaOS app-store layout: Apps/<name>/<compose file>, the catalogue
// metadata kept in the compose file under "x-casaos".

#include <optional>
#include <string>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "core/apps/compose_repo.hpp"

namespace tidewharf::core::apps {

ArchiveImportResult import_casaos_archive(const std::vector<RepoArchiveFile>& files, const std::string& source_id);

// The text under the key: a string as it is, or from a mapping of
// languages its "en_us" entry, else its first string entry.
std::optional<std::string> localized_text(const YAML::Node& mapping, const std::string& key);

}  // namespace tidewharf::core::apps
