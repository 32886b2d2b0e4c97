#pragma once

// Test support: this machine's own docker command line, for the compose
// calls' answer when it has no compose command.

#include <filesystem>
#include <optional>

#include "core/compose/cli_command.hpp"
#include "platform/child_process.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::compose {

// The installed docker program (whatever PATH says, as the tests put stand-ins
// in front), when "docker compose version" fails with it; none when there is
// no docker or it has compose.
inline std::optional<std::filesystem::path> docker_without_compose() {
  std::optional<std::filesystem::path> program;
  for (const char* candidate : {"/usr/local/bin/docker", "/usr/bin/docker"}) {
    if ((program = find_cli_binary(candidate, {}))) break;
  }
  if (!program) return std::nullopt;
  platform::ChildCommand probe{.program = program->string(), .args = {"compose", "version"}};
  const auto run = testing::run_async(platform::run_captured(std::move(probe)));
  if (run.exit_code == 0) return std::nullopt;
  return program;
}

}  // namespace tidewharf::core::compose
