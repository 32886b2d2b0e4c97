#pragma once

// One release of a tool as the release feed describes it, the version a
// tag names, and the install record written beside the executable.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/timestamp.hpp"
#include "core/managed_binary/status.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::managed_binary {

struct ReleaseAsset {
  std::string name;
  std::string browser_download_url;
  std::optional<std::string> digest;
};

struct ReleaseSummary {
  std::string tag_name;
  std::optional<std::string> body;
  std::vector<ReleaseAsset> assets;
};

// The tag with every leading "v" removed ("vv1.2" gives "1.2"; "V1.2" stays).
std::string release_version(std::string_view tag);

// A feed document; throws json::Error when it is not a release.
ReleaseSummary deserialize_release_summary(std::string_view body);

// The feed's address of the latest release, or of the tag "v" + the
// requested version without its leading "v"s.
std::string release_url(std::string_view api_base, std::string_view repo,
                        const std::optional<std::string>& requested_version);

// The release a feed answer holds: 404 is ReleaseNotFound with the
// address's last segment; another non-success status GithubUnreachable
// with the repository; a document that is no release GithubUnreachable
// "decode release: ...". Throws ManagedBinaryError.
ReleaseSummary release_from_answer(std::string_view repo, std::string_view url, unsigned status,
                                   std::string_view body);

// "<url> answered <status and reason>": the text of a non-success answer.
std::string unexpected_status_text(std::string_view url, unsigned status);

// "version.json": two-space indented, `version` then `installed_at`, no
// final line end.
std::string serialize_version_info(std::string_view version, db::UtcTime installed_at);

}  // namespace tidewharf::core::managed_binary

namespace tidewharf::json {

template <>
inline constexpr auto record<core::managed_binary::ReleaseAsset> = record_def<core::managed_binary::ReleaseAsset>(
    "ReleaseAsset", field("name", &core::managed_binary::ReleaseAsset::name),
    field("browser_download_url", &core::managed_binary::ReleaseAsset::browser_download_url),
    field("digest", &core::managed_binary::ReleaseAsset::digest));

template <>
inline constexpr auto record<core::managed_binary::ReleaseSummary> = record_def<core::managed_binary::ReleaseSummary>(
    "ReleaseSummary", field("tag_name", &core::managed_binary::ReleaseSummary::tag_name),
    field("body", &core::managed_binary::ReleaseSummary::body),
    field("assets", &core::managed_binary::ReleaseSummary::assets));

// Compiled once, in release.cpp.
#define TIDEWHARF_CORE_MANAGED_BINARY_RELEASE_RECORDS(X) \
  X(core::managed_binary::ReleaseAsset)                 \
  X(core::managed_binary::ReleaseSummary)
TIDEWHARF_CORE_MANAGED_BINARY_RELEASE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
