#pragma once

#include <string_view>

#include "core/managed_binary/installer.hpp"

namespace tidewharf::core::managed_binary {

inline constexpr const char* kReleaseApiBaseEnv = "TIDEWHARF_RELEASE_API_BASE";
inline constexpr const char* kReleaseDownloadHostsEnv = "TIDEWHARF_RELEASE_DOWNLOAD_HOSTS";
inline constexpr const char* kDefaultReleaseApiBase = "https://api.github.com";
inline constexpr std::string_view kDefaultReleaseDownloadHosts = "github.com,objects.githubusercontent.com";

// The managed tools' release feed, read alike by the daemon and the desktop
// program: the API base (a trailing "/" dropped) and the download hosts
// (comma-separated host or host:port, blanks around each dropped) from the
// environment, else the public service's; outbound HTTPS trusts
// SSL_CERT_FILE's bundle when it is set.
ReleaseFeedClient read_release_feed_env();

}  // namespace tidewharf::core::managed_binary
