#include "gui/commands/files/files_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "core/error/command_error.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

using core::error::CommandError;
namespace fs = std::filesystem;

CommandError io_failure(std::string text) {
  return CommandError(core::error::IoError{std::make_error_code(std::errc::io_error), std::move(text)});
}

namespace {

la_ssize_t append_archive_bytes(struct archive*, void* out, const void* buffer, std::size_t length) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

[[noreturn]] void tar_failure(struct archive* a, const char* fallback) {
  const char* text = a ? archive_error_string(a) : nullptr;
  throw io_failure(text ? text : fallback);
}

using ReadArchive = std::unique_ptr<struct archive, int (*)(struct archive*)>;

ReadArchive open_tar_reader(const std::string& bytes) {
  ReadArchive a(archive_read_new(), archive_read_free);
  if (!a) throw io_failure("cannot allocate the archive reader");
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) tar_failure(a.get(), "cannot read the archive");
  return a;
}

// A name without its root prefix; none when a step leaves the folder.
std::optional<std::string> contained_name(const char* raw) {
  if (raw == nullptr) return std::nullopt;
  std::string_view name(raw);
  while (name.starts_with('/')) name.remove_prefix(1);
  std::string_view rest = name;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    if (rest.substr(0, slash) == "..") return std::nullopt;
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  }
  return std::string(name);
}

std::shared_ptr<spdlog::logger> archive_log() { return platform::module_logger("tidewharf_lib::commands::files"); }

// Whether `path` is `root` or below it, component by component.
bool stays_below(const fs::path& root, const fs::path& path) {
  auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

// Whether a link at `link` (below the canonical `root`) naming `target`
// resolves below `root`: the link's folder joined with the target, through
// the links already on disk, the rest normalised lexically. An absolute
// target never counts as inside: it names the container's file system, not
// the download.
bool link_stays_below(const fs::path& root, const fs::path& link, const std::string& target) {
  if (target.empty() || fs::path(target).is_absolute()) return false;
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(link.parent_path() / target, ec);
  return !ec && stays_below(root, resolved);
}

// Whether a hard link to `linked` (a path below the destination) makes the
// new entry another name of a file below `root`: its folder is resolved
// through the links on disk, as the system resolves it when linking; its
// last step is not followed (a link to a link copies the link, which is
// checked as a link).
bool hard_link_stays_below(const fs::path& root, const fs::path& linked) {
  if (!stays_below(root, linked)) return false;
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(linked.parent_path(), ec);
  return !ec && stays_below(root, folder / linked.filename());
}

// Links are checked again once everything is on disk: a link may resolve
// differently after a later entry put a link or a folder on its way (or a
// hard link copied a link to another folder). Those that now lead out are
// removed, until none does.
void remove_links_leading_out(const fs::path& root, std::vector<fs::path>& written) {
  for (bool removed = true; removed;) {
    removed = false;
    std::erase_if(written, [&](const fs::path& path) {
      if (!fs::is_symlink(fs::symlink_status(path))) return true;
      std::error_code ec;
      const std::string target = fs::read_symlink(path, ec).string();
      if (!ec && link_stays_below(root, path, target)) return false;
      archive_log()->warn("Removed link {} -> {}: it leads out of {}", path.string(), target, root.string());
      fs::remove(path, ec);
      if (ec) throw io_failure("cannot remove " + path.string() + ": " + ec.message());
      removed = true;
      return true;
    });
  }
}

struct stat stat_followed(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    throw io_failure("cannot read " + path.string() + ": " + std::strerror(errno));
  }
  return st;
}

// Each folder's entry before its contents; `ancestors` are the (device,
// inode) pairs of the folders being descended, so a link back up is found.
void add_tree(MemoryTarWriter& writer, const fs::path& folder, const std::string& name,
              std::set<std::pair<dev_t, ino_t>>& ancestors) {
  const struct stat st = stat_followed(folder);
  if (!S_ISDIR(st.st_mode)) throw io_failure(folder.string() + " is not a folder");
  const auto key = std::make_pair(st.st_dev, st.st_ino);
  if (!ancestors.insert(key).second) {
    throw io_failure("link loop: " + folder.string() + " leads back to a folder above it");
  }
  writer.add_folder(name, st.st_mode, st.st_mtime);
  std::vector<fs::path> children;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  if (ec) throw io_failure("cannot read " + folder.string() + ": " + ec.message());
  std::sort(children.begin(), children.end());
  for (const auto& child : children) {
    const std::string child_name = name + "/" + child.filename().string();
    const struct stat child_st = stat_followed(child);
    if (S_ISDIR(child_st.st_mode)) {
      add_tree(writer, child, child_name, ancestors);
    } else {
      writer.add_file(child_name, read_local_file(child), child_st.st_mode, child_st.st_mtime);
    }
  }
  ancestors.erase(key);
}

}  // namespace

std::string read_local_file(const fs::path& path) {
  if (fs::is_directory(path)) throw io_failure("cannot read " + path.string() + ": a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw io_failure("cannot read " + path.string());
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) throw io_failure("cannot read " + path.string());
  return std::move(data).str();
}

MemoryTarWriter::MemoryTarWriter() : out_(std::make_unique<std::string>()), archive_(archive_write_new()) {
  if (archive_ == nullptr) throw io_failure("cannot allocate the archive writer");
  // No padding to a 10 KiB block: the entries and the end marker only.
  if (archive_write_set_format_gnutar(archive_) != ARCHIVE_OK ||
      archive_write_set_bytes_per_block(archive_, 512) != ARCHIVE_OK ||
      archive_write_open(archive_, out_.get(), nullptr, append_archive_bytes, nullptr) != ARCHIVE_OK) {
    const std::string text = archive_error_string(archive_) ? archive_error_string(archive_) : "cannot open the archive";
    archive_write_free(archive_);
    throw io_failure(text);
  }
}

MemoryTarWriter::~MemoryTarWriter() { archive_write_free(archive_); }

void MemoryTarWriter::add(const std::string& name, std::string_view data, unsigned type, std::uint32_t mode,
                          std::time_t mtime) {
  std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(), archive_entry_free);
  if (!entry) throw io_failure("cannot allocate an archive entry");
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), type);
  archive_entry_set_perm(entry.get(), mode & 07777);
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(data.size()));
  archive_entry_set_mtime(entry.get(), mtime, 0);
  archive_entry_set_uid(entry.get(), 0);
  archive_entry_set_gid(entry.get(), 0);
  if (archive_write_header(archive_, entry.get()) != ARCHIVE_OK) tar_failure(archive_, "cannot write an entry");
  if (!data.empty() && archive_write_data(archive_, data.data(), data.size()) < 0) tar_failure(archive_, "cannot write data");
}

void MemoryTarWriter::add_file(const std::string& name, std::string_view data, std::uint32_t mode, std::time_t mtime) {
  add(name, data, AE_IFREG, mode, mtime);
}

void MemoryTarWriter::add_folder(const std::string& name, std::uint32_t mode, std::time_t mtime) {
  add(name, {}, AE_IFDIR, mode, mtime);
}

std::string MemoryTarWriter::finish() {
  if (archive_write_close(archive_) != ARCHIVE_OK) tar_failure(archive_, "cannot finish the archive");
  return std::move(*out_);
}

std::optional<FirstTarEntry> read_first_tar_entry(const std::string& archive_bytes) {
  auto a = open_tar_reader(archive_bytes);
  struct archive_entry* entry = nullptr;
  const int status = archive_read_next_header(a.get(), &entry);
  if (status == ARCHIVE_EOF) return std::nullopt;
  if (status < ARCHIVE_WARN) tar_failure(a.get(), "cannot read the first entry");
  FirstTarEntry first;
  first.mode = static_cast<std::uint32_t>(archive_entry_perm(entry));
  char buffer[65536];
  la_ssize_t n;
  while ((n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0) first.data.append(buffer, static_cast<std::size_t>(n));
  if (n < 0) tar_failure(a.get(), "cannot read the entry's content");
  return first;
}

namespace {

// The item a download creates under `root`: the first step of the archive's
// first entry (the folder's own name, or a file's), or `root` itself for an
// archive of a folder's contents, whose names begin with ".".
fs::path downloaded_item(const fs::path& root, const std::string& first_name) {
  const fs::path first = *fs::path(first_name).lexically_normal().begin();
  return first == "." ? root : root / first;
}

// Each entry under `root`, within the item the first entry names (set in
// `item`); the links and hard links written are added to `links`. Throws
// CommandError IoError.
void unpack_entries(struct archive* reader, struct archive* disk, const fs::path& root,
                    std::optional<fs::path>& item, std::vector<fs::path>& links) {
  struct archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) tar_failure(reader, "cannot read an entry");
    auto name = contained_name(archive_entry_pathname(entry));
    if (!name || name->empty()) continue;
    fs::path path = (root / *name).lexically_normal();
    if (!path.has_filename()) path = path.parent_path();
    // The engine sends one item; an entry beside it would land among the
    // user's own files.
    if (!item) item = downloaded_item(root, *name);
    if (!stays_below(*item, path)) {
      archive_log()->warn("Skipped {}: it is not part of {}", *name, item->string());
      continue;
    }
    const bool symbolic = archive_entry_filetype(entry) == AE_IFLNK;
    if (symbolic) {
      const char* raw_target = archive_entry_symlink(entry);
      const std::string target = raw_target != nullptr ? raw_target : "";
      if (!link_stays_below(*item, path, target)) {
        archive_log()->warn("Skipped link {} -> {}: it leads out of {}", *name, target, item->string());
        continue;
      }
    }
    const char* hard = archive_entry_hardlink(entry);
    if (hard != nullptr) {
      // A hard link's target is a name in the archive too; linking to a file
      // outside the item would hand the user's own file to whatever reads
      // the download later.
      auto target = contained_name(hard);
      const fs::path linked = target && !target->empty() ? (root / *target).lexically_normal() : fs::path();
      if (linked.empty() || !hard_link_stays_below(*item, linked)) {
        archive_log()->warn("Skipped hard link {} -> {}: it leads out of {}", *name, hard, item->string());
        continue;
      }
      archive_entry_set_hardlink(entry, linked.c_str());
    }
    archive_entry_set_pathname(entry, path.c_str());
    if (archive_write_header(disk, entry) < ARCHIVE_WARN) tar_failure(disk, "cannot write an entry");
    if (symbolic || hard != nullptr) links.push_back(path);
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int r;
    while ((r = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(disk, block, size, offset) < ARCHIVE_WARN) tar_failure(disk, "cannot write data");
    }
    if (r != ARCHIVE_EOF) tar_failure(reader, "cannot read an entry's content");
    if (archive_write_finish_entry(disk) < ARCHIVE_WARN) tar_failure(disk, "cannot finish an entry");
  }
  if (archive_write_close(disk) != ARCHIVE_OK) tar_failure(disk, "cannot finish the unpacking");
}

}  // namespace

void extract_tar_under(const std::string& archive_bytes, const fs::path& dest) {
  // Links in the destination's own path are the user's choice; only links
  // inside it are refused.
  std::error_code ec;
  const fs::path root = fs::canonical(dest, ec);
  if (ec) throw io_failure("cannot open " + dest.string() + ": " + ec.message());
  auto reader = open_tar_reader(archive_bytes);
  std::unique_ptr<struct archive, int (*)(struct archive*)> disk(archive_write_disk_new(), archive_write_free);
  if (!disk) throw io_failure("cannot allocate the archive writer");
  archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                 ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  std::optional<fs::path> item;
  std::vector<fs::path> links;
  try {
    unpack_entries(reader.get(), disk.get(), root, item, links);
  } catch (const CommandError&) {
    // What was written before the failure stays, but no link that leads out.
    if (item) remove_links_leading_out(*item, links);
    throw;
  }
  if (item) remove_links_leading_out(*item, links);
}

std::string folder_tar_archive(const fs::path& folder, const std::string& prefix) {
  MemoryTarWriter writer;
  std::set<std::pair<dev_t, ino_t>> ancestors;
  add_tree(writer, folder, prefix, ancestors);
  return writer.finish();
}

}  // namespace tidewharf::gui::commands
