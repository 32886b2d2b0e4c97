#pragma once

// Template ids made from titles, unique within one import.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace tidewharf::core::apps {

// a-z, 0-9 and single inner hyphens; "app" when the title yields nothing.
std::string slugify_external_id(std::string_view title);

// Uses of each slug and every id handed out, for one import only.
using ExternalIdCounts = std::map<std::string, std::size_t, std::less<>>;

// The slug itself the first time, then slug-2, slug-3... skipping any id
// already taken in this import.
std::string unique_external_id(const std::string& slug, ExternalIdCounts& counts);

}  // namespace tidewharf::core::apps
