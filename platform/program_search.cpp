#include "platform/program_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace tidewharf::platform {

namespace {

bool executable_file(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Each folder of PATH (its default when unset) joined with the name, in
// order, until `take` accepts one.
template <class Take>
std::optional<std::filesystem::path> search_path(std::string_view name, Take take) {
  const char* search = std::getenv("PATH");
  std::string_view rest = search ? search : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = rest.find(':');
    auto dir = rest.substr(0, colon);
    if (!dir.empty()) {
      auto candidate = std::filesystem::path(dir) / name;
      if (take(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path path(name);
    return executable_file(path) ? std::optional(path) : std::nullopt;
  }
  return search_path(name, executable_file);
}

std::filesystem::path program_to_start(std::string_view name) {
  if (name.empty()) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "cannot start " + std::string(name));
  // A path is handed to the start as it is: the system says why it cannot run.
  if (name.find('/') != std::string_view::npos) return std::filesystem::path(name);
  // A file of that name that cannot be run is remembered, as exec does, so
  // the failure names it rather than a missing program.
  bool denied = false;
  auto found = search_path(name, [&denied](const std::filesystem::path& candidate) {
    if (executable_file(candidate)) return true;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) denied = true;
    return false;
  });
  if (found) return *found;
  throw std::system_error(std::make_error_code(denied ? std::errc::permission_denied : std::errc::no_such_file_or_directory),
                          "cannot start " + std::string(name));
}

}  // namespace tidewharf::platform
