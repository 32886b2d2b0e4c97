/*
 * Builds the feed's release addresses, turns its answers into a ReleaseSummary or a
 * ManagedBinaryError, and writes the text of the version record. An answer is judged by its status
 * first, and its body is parsed only for 200 to 299.
 */
#include "core/managed_binary/release.hpp"

#include "core/managed_binary/error.hpp"
#include "core/registry_http/registry_http.hpp"
#include "json/error.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_MANAGED_BINARY_RELEASE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::managed_binary {

// Drops all leading v's: "v0.58.1" gives "0.58.1", and a tag of nothing but v's, or an empty one,
// gives an empty string.
std::string release_version(std::string_view tag) {
  const std::size_t first = tag.find_first_not_of('v');
  return first == std::string_view::npos ? std::string() : std::string(tag.substr(first));
}

ReleaseSummary deserialize_release_summary(std::string_view body) { return json::read_text<ReleaseSummary>(body); }

std::string release_url(std::string_view api_base, std::string_view repo,
                        const std::optional<std::string>& requested_version) {
  std::string url = std::string(api_base) + "/repos/" + std::string(repo) + "/releases/";
  if (!requested_version) return url + "latest";
  return url + "tags/v" + release_version(*requested_version);
}

std::string unexpected_status_text(std::string_view url, unsigned status) {
  return std::string(url) + " answered " + registry_http::status_text(status);
}

ReleaseSummary release_from_answer(std::string_view repo, std::string_view url, unsigned status,
                                   std::string_view body) {
  // Must come before the general status check, which would report a 404 as an unreachable feed.
  // The last part of the address names the release: "v9.9.9" for a tag, "latest" otherwise.
  if (status == 404) {
    const std::size_t slash = url.rfind('/');
    throw ManagedBinaryError(
        ReleaseNotFound{std::string(repo), std::string(slash == std::string_view::npos ? url : url.substr(slash + 1))});
  }
  if (status < 200 || status > 299) {
    throw ManagedBinaryError(GithubUnreachable{std::string(repo) + ": " + unexpected_status_text(url, status)});
  }
  try {
    return deserialize_release_summary(body);
  } catch (const json::Error& e) {
    throw ManagedBinaryError(GithubUnreachable{std::string("decode release: ") + e.what()});
  }
}

std::string serialize_version_info(std::string_view version, db::UtcTime installed_at) {
  const VersionInfo info{std::string(version), db::format_rfc3339_utc(installed_at)};
  // The ordered form keeps the version ahead of the install time.
  return json::to_ordered(info).dump(2);
}

}  // namespace tidewharf::core::managed_binary
