/*
 * Finds the build's folders and programs, and gives tests temporary folders and whole-file reads.
 */
#include "testing/paths.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace tidewharf::testing {

std::filesystem::path source_dir() { return TIDEWHARF_SOURCE_DIR; }
std::filesystem::path binary_dir() { return TIDEWHARF_BINARY_DIR; }
std::filesystem::path program_path(const std::string& name) { return binary_dir() / "bin" / name; }

bool running_under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp() replaces the six X's in this string with a unique ending, so the path is taken from
  // it afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all() reports a failed removal there instead of throwing, which a
  // destructor must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace tidewharf::testing
