/*
 * Puts one file at a destination, either streamed out of an archive with libarchive or copied
 * whole. unpack_tool_asset picks the route; the extract functions differ just in the format and
 * match rule they hand to extract_entry. That function walks the entry headers in archive order
 * and gives the first accepted entry to copy_entry_data. The reader moves forward through the
 * archive, so an entry's data has to be taken before the next header is read.
 */
#include "core/managed_binary/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "core/managed_binary/error.hpp"

namespace tidewharf::core::managed_binary {
namespace {

enum class ArchiveKind { TarGz, Zip };
// How an entry's stored path is held against the name asked for.
enum class EntryMatch { WholePath, LastComponent };

// Lets unique_ptr free the reader on each way out of extract_entry, the throwing ones included.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

[[noreturn]] void fail_extract(const std::filesystem::path& path, std::string text) {
  throw ManagedBinaryError(ArchiveExtractFailed{path, std::move(text)});
}

[[noreturn]] void fail_io(int err) { throw ManagedBinaryError(error::IoError::from(std::error_code(err, std::generic_category()))); }

// The text is copied because libarchive owns the original, and a null pointer is replaced because
// building a std::string from null is undefined.
std::string reader_text(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown archive error";
}

// "sub/trivy" gives "trivy" and a path without a slash gives itself. A path ending in "/" gives an
// empty component.
std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The matched entry's data into a new destination; a partial file does
// not stay behind.
void copy_entry_data(archive* a, const std::filesystem::path& path, const std::filesystem::path& destination) {
  // Opening truncates, so an existing destination loses its content even if the copy fails later.
  // The mode stored in the archive is not applied to the new file.
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) fail_io(errno != 0 ? errno : EIO);
  // Closes before removing, and ignores a failed removal so that the caller gets the error that
  // stopped the copy.
  const auto drop = [&] {
    out.close();
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
  };
  std::array<char, 32 * 1024> buffer{};
  while (true) {
    const la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n == 0) break;
    // libarchive's warning code is negative too, so a mere warning while reading data ends the
    // copy, whereas one on a header is tolerated.
    if (n < 0) {
      const std::string text = reader_text(a);
      drop();
      fail_extract(path, text);
    }
    if (!out.write(buffer.data(), n)) {
      drop();
      fail_io(EIO);
    }
  }
  // Small writes may still sit in the stream's buffer, so a full disk may not show until this
  // flush.
  out.flush();
  if (!out) {
    drop();
    fail_io(EIO);
  }
}

void extract_entry(ArchiveKind kind, EntryMatch match, const std::filesystem::path& path, std::string_view entry,
                   const std::filesystem::path& destination) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_io(errno);
  // archive_read_open_fd does not take over the descriptor, so it is closed here. Being declared
  // before the reader, this object is destroyed after it, and the descriptor outlives its user.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  // Formats must be registered before the open. With just these enabled, a tar under another
  // compression fails instead of being detected.
  if (kind == ArchiveKind::TarGz) {
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
  } else {
    archive_read_support_format_zip(a.get());
  }
  // An archive that cannot be opened failed above as a file error; from
  // here on a failure is the reader's.
  if (archive_read_open_fd(a.get(), fd, 32 * 1024) != ARCHIVE_OK) fail_extract(path, reader_text(a.get()));
  archive_entry* e = nullptr;
  while (true) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    // After ARCHIVE_WARN the header is still usable, so the search goes on.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) fail_extract(path, reader_text(a.get()));
    const char* name = archive_entry_pathname_utf8(e);
    if (name == nullptr) continue;
    const std::string_view entry_path(name);
    // For "trivy", WholePath refuses "./trivy" and "bin/trivy", while LastComponent takes both.
    const bool named = match == EntryMatch::WholePath ? entry_path == entry : last_component(entry_path) == entry;
    if (!named) continue;
    // Skipping rather than failing lets a later regular file of the same name match. Hard links
    // need their own test because tar can report one as a regular file.
    if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) != nullptr) continue;
    // Checked before the copy, so the destination is not touched.
    if (archive_entry_is_encrypted(e) != 0) fail_extract(path, "entry " + std::string(entry) + " is encrypted");
    copy_entry_data(a.get(), path, destination);
    return;
  }
  fail_extract(path, entry_not_found_text(entry));
}

}  // namespace

std::string entry_not_found_text(std::string_view entry) {
  return "entry " + std::string(entry) + " not found in archive";
}

void extract_tar_gz_entry(const std::filesystem::path& archive, std::string_view entry,
                          const std::filesystem::path& destination) {
  extract_entry(ArchiveKind::TarGz, EntryMatch::WholePath, archive, entry, destination);
}

void extract_tar_gz_entry_named(const std::filesystem::path& archive, std::string_view name,
                                const std::filesystem::path& destination) {
  extract_entry(ArchiveKind::TarGz, EntryMatch::LastComponent, archive, name, destination);
}

void extract_zip_entry(const std::filesystem::path& archive, std::string_view entry,
                       const std::filesystem::path& destination) {
  // Since the last component never holds a slash, an entry given as "bin/trivy" would match
  // nothing here.
  extract_entry(ArchiveKind::Zip, EntryMatch::LastComponent, archive, entry, destination);
}

void unpack_tool_asset(std::string_view asset_name, const std::filesystem::path& downloaded, std::string_view entry,
                       const std::filesystem::path& destination) {
  // The ending is taken from asset_name, so the downloaded file may have any name on disk.
  if (asset_name.ends_with(".tgz") || asset_name.ends_with(".tar.gz")) {
    extract_tar_gz_entry(downloaded, entry, destination);
  } else if (asset_name.ends_with(".zip")) {
    extract_zip_entry(downloaded, entry, destination);
  } else {
    try {
      std::filesystem::copy_file(downloaded, destination, std::filesystem::copy_options::overwrite_existing);
    } catch (const std::filesystem::filesystem_error& e) {
      throw ManagedBinaryError(error::IoError::from(e));
    }
  }
}

}  // namespace tidewharf::core::managed_binary
