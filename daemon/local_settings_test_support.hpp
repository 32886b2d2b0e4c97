#pragma once

// For the daemon's tests: a data folder whose local settings take
// "LOCALHOST" to a given engine.

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace tidewharf::daemon::test_support {

inline void write_local_engine_settings(const std::filesystem::path& data_dir, const std::string& socket_path) {
  std::ofstream(data_dir / "persist.json")
      << nlohmann::json{{"persist", {{"dockerSocketPath", socket_path}}}}.dump();
}

}  // namespace tidewharf::daemon::test_support
