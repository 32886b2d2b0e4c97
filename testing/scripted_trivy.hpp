#pragma once

// The scanner's scripted stand-in (testing/trivy/trivy) put where a data
// folder's scan runs it, "trivy/trivy", with its script beside it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tidewharf::testing {

class ScriptedTrivy {
 public:
  // Installs the stand-in in `data_dir`'s "trivy" folder.
  explicit ScriptedTrivy(const std::filesystem::path& data_dir, const nlohmann::json& script = {{"stdout", "{}"}});

  std::filesystem::path program() const { return dir_ / "trivy"; }
  // `script` as testing/trivy/trivy describes it.
  void set_script(const nlohmann::json& script) const;
  // The arguments of the last run; none before the first.
  std::optional<std::vector<std::string>> argv() const;
  // The process id of the last run; none before the first.
  std::optional<int> pid() const;
  // The open-file limits the last run had, as "soft:hard"; none before the
  // first.
  std::optional<std::string> descriptor_limits() const;
  // Forgets the last run.
  void clear_run() const;

 private:
  std::filesystem::path dir_;
};

}  // namespace tidewharf::testing
