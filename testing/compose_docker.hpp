#pragma once

// The scripted docker stand-in (compose_docker/docker) in a folder of its
// own, with its script and the calls it logged.

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/paths.hpp"

namespace tidewharf::testing {

class ScriptedDocker {
 public:
  // `script` as compose_docker/docker describes it.
  explicit ScriptedDocker(const nlohmann::json& script = {{"mode", "record"}});

  // The folder holding "docker", for the front of PATH.
  const std::filesystem::path& folder() const { return dir_.path(); }
  std::filesystem::path program() const { return dir_ / "docker"; }
  // PATH with the stand-in's folder in front of the current one.
  std::string path_with_stand_in() const;

  void set_script(const nlohmann::json& script);
  // One object per call, in order: argv, cwd, pid, DOCKER_HOST,
  // DOCKER_API_VERSION, DOCKER_BUILDKIT.
  std::vector<nlohmann::json> calls() const;
  void clear_calls();

 private:
  TempDir dir_{"tw-docker"};
};

// Whether the process of a logged call has ended (gone, or dead and not
// yet reaped).
bool process_ended(int pid);

// Whether the condition came to hold within the limit, looked at every
// 20 ms.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tidewharf::testing
