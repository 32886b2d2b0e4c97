#pragma once

#include <string>
#include <string_view>

#include "core/managed_binary/installer.hpp"

namespace tidewharf::core::managed_binary {

inline constexpr const char* kReleaseApiBaseEnv = "TIDEWHARF_RELEASE_API_BASE";
inline constexpr const char* kReleaseDownloadHostsEnv = "TIDEWHARF_RELEASE_DOWNLOAD_HOSTS";
inline constexpr const char* kDefaultReleaseApiBase = "https://api.github.com";
inline constexpr std::string_view kDefaultReleaseDownloadHosts = "github.com,objects.githubusercontent.com";
// Where helm's archives and their checksum files are downloaded from.
inline constexpr const char* kHelmDownloadBaseEnv = "TIDEWHARF_HELM_DOWNLOAD_BASE";
inline constexpr const char* kDefaultHelmDownloadBase = "https://get.helm.sh";

// The managed tools' release feed, read alike by the daemon and the desktop
// program: the API base (a trailing "/" dropped) and the download hosts
// (comma-separated host or host:port, blanks around each dropped) from the
// environment, else the public service's; outbound HTTPS trusts
// SSL_CERT_FILE's bundle when it is set.
ReleaseFeedClient read_release_feed_env();

// The helm download base from the environment, else the publisher's (a
// trailing "/" dropped).
std::string read_helm_download_base();

}  // namespace tidewharf::core::managed_binary
