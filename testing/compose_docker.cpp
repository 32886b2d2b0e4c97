#include "testing/compose_docker.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tidewharf::testing {

ScriptedDocker::ScriptedDocker(const nlohmann::json& script) {
  std::filesystem::copy_file(source_dir() / "testing" / "compose_docker" / "docker", program());
  std::filesystem::permissions(program(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec);
  set_script(script);
}

std::string ScriptedDocker::path_with_stand_in() const {
  const char* path = std::getenv("PATH");
  return folder().string() + ":" + (path ? path : "");
}

void ScriptedDocker::set_script(const nlohmann::json& script) { std::ofstream(dir_ / "script.json") << script.dump(); }

std::vector<nlohmann::json> ScriptedDocker::calls() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_ / "calls.jsonl");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

void ScriptedDocker::clear_calls() { std::filesystem::remove(dir_ / "calls.jsonl"); }

}  // namespace tidewharf::testing
