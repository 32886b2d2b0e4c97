#include "testing/scripted_trivy.hpp"

#include <fstream>

#include "testing/paths.hpp"

namespace tidewharf::testing {

namespace fs = std::filesystem;

ScriptedTrivy::ScriptedTrivy(const fs::path& data_dir, const nlohmann::json& script) : dir_(data_dir / "trivy") {
  fs::create_directories(dir_);
  fs::copy_file(source_dir() / "testing" / "trivy" / "trivy", program(), fs::copy_options::overwrite_existing);
  set_script(script);
}

void ScriptedTrivy::set_script(const nlohmann::json& script) const {
  std::ofstream(dir_ / "script.json") << script.dump();
}

std::optional<std::vector<std::string>> ScriptedTrivy::argv() const {
  std::ifstream in(dir_ / "argv.json");
  // A missing file means no run; one that is present but not valid JSON makes parse throw.
  if (!in) return std::nullopt;
  return nlohmann::json::parse(in).get<std::vector<std::string>>();
}

std::optional<int> ScriptedTrivy::pid() const {
  std::ifstream in(dir_ / "pid");
  int pid = 0;
  if (!(in >> pid)) return std::nullopt;
  return pid;
}

std::optional<std::string> ScriptedTrivy::descriptor_limits() const {
  std::ifstream in(dir_ / "limits");
  std::string limits;
  if (!(in >> limits)) return std::nullopt;
  return limits;
}

// script.json stays, so the next run plays the same script.
void ScriptedTrivy::clear_run() const {
  fs::remove(dir_ / "argv.json");
  fs::remove(dir_ / "pid");
  fs::remove(dir_ / "limits");
}

}  // namespace tidewharf::testing
