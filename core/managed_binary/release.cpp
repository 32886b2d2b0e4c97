#include "core/managed_binary/release.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_MANAGED_BINARY_RELEASE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::managed_binary {

std::string release_version(std::string_view tag) {
  const std::size_t first = tag.find_first_not_of('v');
  return first == std::string_view::npos ? std::string() : std::string(tag.substr(first));
}

ReleaseSummary deserialize_release_summary(std::string_view body) { return json::read_text<ReleaseSummary>(body); }

std::string serialize_version_info(std::string_view version, db::UtcTime installed_at) {
  const VersionInfo info{std::string(version), db::format_rfc3339_utc(installed_at)};
  return json::to_ordered(info).dump(2);
}

}  // namespace tidewharf::core::managed_binary
