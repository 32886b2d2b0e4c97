/*
 * Decides how a file's content is to be replaced. Links are followed to the file they finally
 * name, so that the links themselves survive; then a special file is opened in place, and anything
 * else gets a temporary file in the target's own folder.
 */
#include "platform/file_replacement.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tidewharf::platform {

namespace fs = std::filesystem;

namespace {

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

[[noreturn]] void replacement_failure(const char* what, const fs::path& path, int err) {
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

}  // namespace

ReplacementTarget replacement_target(const fs::path& path) {
  using Kind = ReplacementTarget::Kind;
  ReplacementTarget target{.path = path};
  // Forty links are followed; if the path reached after them is a link as well, the walk fails
  // with ELOOP, which also ends a loop of links.
  for (int links = 0;; ++links) {
    struct stat st {};
    // For a dangling link, the path is by now the missing name it points to, not the link.
    if (::lstat(target.path.c_str(), &st) != 0) return target;
    if (S_ISLNK(st.st_mode)) {
      if (links == kMaxLinks) replacement_failure("too many links", path, ELOOP);
      std::error_code ec;
      const fs::path named = fs::read_symlink(target.path, ec);
      if (ec) throw fs::filesystem_error("cannot read link", target.path, ec);
      // A relative link counts from the folder that holds it: /a/b pointing to c leads to /a/c.
      target.path = named.is_absolute() ? named : target.path.parent_path() / named;
      continue;
    }
    target.kind = S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Special;
    // Not the set-id bits: a write in place would clear them too.
    target.mode = st.st_mode & 0777;
    return target;
  }
}

FileReplacement FileReplacement::open(const fs::path& path, mode_t new_mode, const TemporaryNameHook& before_create) {
  using Kind = ReplacementTarget::Kind;
  ReplacementTarget target = replacement_target(path);
  if (target.kind == Kind::Folder) replacement_failure("cannot write a folder", target.path, EISDIR);
  // Replacing a directory entry needs write permission on the folder only, so a read-only file has
  // to be refused here.
  if (target.kind != Kind::None && ::access(target.path.c_str(), W_OK) != 0) {
    replacement_failure("cannot write file", target.path, errno);
  }
  if (target.kind == Kind::Special) return FileReplacement(target.path, TemporaryFile::in_place(target.path));
  fs::path folder = target.path.parent_path();
  // A bare file name has an empty parent path, which means the working directory.
  if (folder.empty()) folder = ".";
  const std::string stem = target.path.filename().string();
  if (target.kind == Kind::None) {
    return FileReplacement(target.path, TemporaryFile::create(folder, stem, new_mode, before_create));
  }
  // Private until it has the bits of the file it replaces.
  TemporaryFile file = TemporaryFile::create(folder, stem, 0600, before_create);
  file.set_mode(target.mode);
  return FileReplacement(std::move(target.path), std::move(file));
}

}  // namespace tidewharf::platform
