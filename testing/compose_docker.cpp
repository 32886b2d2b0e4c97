/*
 * Installs an executable in a temporary folder and exchanges two files with it there: script.json
 * carries the wanted behaviour in, calls.jsonl brings the logged calls back. The two free helpers
 * go together when a test waits for a logged process to end.
 */
#include "testing/compose_docker.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tidewharf::testing {

ScriptedDocker::ScriptedDocker(const nlohmann::json& script) {
  std::filesystem::copy_file(source_dir() / "testing" / "compose_docker" / "docker", program());
  // Replaces whatever mode the copy came with by 0750, since it has to be executable to be started
  // through PATH.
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
  // With no log there yet the stream fails to open, the loop never runs and the result is empty.
  std::ifstream in(dir_ / "calls.jsonl");
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

bool process_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The state follows the command name, which may hold blanks and ")".
  const auto paren = line.rfind(')');
  // In "7 (a) b) Z 1" the last ")" is at index 7, so index 9 holds the state Z: a zombie, which
  // counts as ended. A line too short to hold a state counts as ended too.
  return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'Z' || line[paren + 2] == 'X';
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Tested before the clock, so even a zero limit gets one look.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void ScriptedDocker::clear_calls() { std::filesystem::remove(dir_ / "calls.jsonl"); }

}  // namespace tidewharf::testing
