/*
 * Turns environment variables into per-user install paths and does the file work behind an
 * install: linking, searching PATH text and replacing a program. The functions share no state; the
 * caller hands the paths from one to the next. The two path lookups only compute and touch no
 * file. link_onto_path relies on is_link_to to tell our link from somebody else's, and failed
 * system calls surface as filesystem_error built from errno.
 */
#include "platform/cli_install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/temporary_file.hpp"

namespace tidewharf::platform {
namespace {

// An empty variable counts as unset: HOME="" yields no path instead of the relative
// ".local/share".
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The result views the caller's text, which must outlive it. "/a/b//" gives "/a/b".
std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// Must directly follow the failed call, because a later call could overwrite errno.
[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

std::optional<std::filesystem::path> cli_install_dir() {
  std::optional<std::filesystem::path> base;
  if (auto xdg = env_text("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    base = std::filesystem::path(*xdg);
  } else if (auto home = env_text("HOME")) {
    base = std::filesystem::path(*home) / ".local" / "share";
  }
  if (!base) return std::nullopt;
  return *base / "Tidewharf" / "bin";
}

std::optional<std::filesystem::path> cli_path_link() {
  auto home = env_text("HOME");
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / ".local" / "bin" / "tidewharf";
}

bool is_link_to(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is missing still counts as a
  // link.
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(link, ec))) return false;
  const std::filesystem::path named = std::filesystem::read_symlink(link, ec);
  // Compares the link's stored text without resolving it: a relative link that reaches the same
  // file does not match.
  return !ec && named == target;
}

PathLinkResult link_onto_path(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(link, ec);
  if (std::filesystem::exists(status)) return is_link_to(link, target) ? PathLinkResult::AlreadyOurs : PathLinkResult::Conflict;
  if (std::filesystem::is_symlink(status)) return PathLinkResult::Conflict;
  // Comes after the checks, so a conflict creates no folders.
  std::filesystem::create_directories(link.parent_path());
  // symlink() refuses to replace anything that appeared meanwhile.
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    // Something took the name after the check above. If another installer made the same link, that
    // is still AlreadyOurs.
    if (errno == EEXIST) return is_link_to(link, target) ? PathLinkResult::AlreadyOurs : PathLinkResult::Conflict;
    throw_errno("symlink", link);
  }
  return PathLinkResult::Created;
}

bool path_list_contains(std::string_view path_text, const std::filesystem::path& folder) {
  const std::string folder_text = folder.string();
  const std::string_view wanted = without_trailing_slashes(folder_text);
  // With "/usr/bin:/opt/x/" and the folder "/opt/x", the first pass compares "/usr/bin" and drops
  // 9 characters; the second finds no colon, takes the rest, trims it to "/opt/x" and matches.
  while (true) {
    const std::size_t colon = path_text.find(':');
    if (without_trailing_slashes(path_text.substr(0, colon)) == wanted) return true;
    if (colon == std::string_view::npos) return false;
    path_text.remove_prefix(colon + 1);
  }
}

void copy_executable_atomic(const std::filesystem::path& source, const std::filesystem::path& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw_errno("open", source);
  // Closes the source on every way out, exceptions included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  TemporaryFile file = TemporaryFile::create(target.parent_path(), target.filename().string(), 0700);
  file.set_mode(0755);
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("read", source);
    }
    if (n == 0) break;
    file.write_all(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  // Reached only at the source's end; a failed read or write throws before this.
  file.commit_to(target);
}

}  // namespace tidewharf::platform
