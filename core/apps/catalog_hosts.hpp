#pragma once

// The code-hosting endpoints the catalogue knows by name: settings, with the
// public services as defaults.

#include <string>

namespace tidewharf::core::apps {

struct CatalogHosts {
  std::string github_web_host = "github.com";
  // Serves a file's bytes under /owner/repo/ref/path.
  std::string github_raw_host = "raw.githubusercontent.com";
  // Serves a branch snapshot under /owner/repo/tar.gz/refs/heads/branch.
  std::string github_archive_host = "codeload.github.com";
  // Hosts named "<label>.<domain>" are GitLab instances.
  std::string gitlab_label = "gitlab";
};

}  // namespace tidewharf::core::apps
