/*
 * Picks a default data folder from the connection kind alone, by joining strings, and throws
 * std::invalid_argument where no folder can be named.
 */
#include "core/apps/data_root_proposal.hpp"

#include <stdexcept>

namespace tidewharf::core::apps {

std::string proposed_apps_data_root(host_resolver::DockerClient::Kind kind, const std::string& home,
                                    const std::optional<std::string>& ssh_user) {
  using Kind = host_resolver::DockerClient::Kind;
  switch (kind) {
    case Kind::Local:
    case Kind::Wsl2: {
      std::string base = home;
      while (base.size() > 1 && base.ends_with('/')) base.pop_back();
      // A home of "/" becomes empty here, so the result is "/tidewharf/appdata" without a doubled
      // slash.
      return (base == "/" ? "" : base) + "/tidewharf/appdata";
    }
    case Kind::Tcp: return "/opt/tidewharf/appdata";
    case Kind::Remote:
      if (!ssh_user) throw std::invalid_argument("current Docker client is remote but app host is not an SSH host");
      return "/home/" + *ssh_user + "/tidewharf/appdata";
  }
  // Reached when the value matches no case above.
  throw std::invalid_argument("unknown engine connection kind");
}

}  // namespace tidewharf::core::apps
