#pragma once

#include <string>
#include <string_view>

#include "core/apps/catalog_hosts.hpp"

namespace tidewharf::core::apps {

// The address that serves a repository's stack file as raw bytes. Throws
// std::invalid_argument with "unsupported url: {}" or "cannot resolve raw
// stackfile for: {}".
std::string resolve_raw_stackfile_url(std::string_view repository_url, std::string_view stackfile,
                                      const CatalogHosts& hosts = {});

}  // namespace tidewharf::core::apps
