#pragma once

// The tunnel executable's stand-in (testing/cloudflared/stand_in.cpp) put in
// a tool folder as "cloudflared", with its behaviour chosen by the mode
// file beside it.

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/paths.hpp"

namespace tidewharf::testing {

// An empty mode removes the file: the stand-in then announces an address.
inline void set_stand_in_mode(const std::filesystem::path& bin_dir, const std::string& mode) {
  const auto file = bin_dir / "cloudflared-mode";
  if (mode.empty()) {
    std::filesystem::remove(file);
  } else {
    std::ofstream(file) << mode;
  }
}

inline std::filesystem::path install_stand_in(const std::filesystem::path& bin_dir, const std::string& mode = {}) {
  std::filesystem::create_directories(bin_dir);
  const auto target = bin_dir / "cloudflared";
  std::filesystem::copy_file(program_path("cloudflared_stand_in"), target,
                             std::filesystem::copy_options::overwrite_existing);
  set_stand_in_mode(bin_dir, mode);
  return target;
}

}  // namespace tidewharf::testing
