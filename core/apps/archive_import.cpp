/*
 * Reads a gzip-compressed tar from memory through two chained libarchive readers: the first only
 * decompresses, the second parses tar from what the first gives. SizeCappedReader sits between
 * them and counts the decompressed bytes, so the cap also covers headers, padding and entries that
 * are skipped. For an entry the path is checked first, then cut to the part below the top folder
 * and filtered by name, and only then are the limits tested and the content read. The first
 * failure throws, and the files gathered so far are dropped with the stack.
 */
#include "core/apps/archive_import.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cerrno>
#include <limits>
#include <memory>

#include "core/apps/ascii_text.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::apps {

namespace {

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

// libarchive gives a null text when no error was recorded, and a null pointer must not reach
// std::string.
std::string error_text(struct archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

// The stage between the gzip decompressor and the tar reader: it hands the
// tar reader the decompressed bytes and refuses them once their count
// passes the cap, so a small archive cannot expand without bound.
class SizeCappedReader {
 public:
  // The decompressing archive is borrowed: it must already stand at its raw entry and must outlive
  // this reader.
  SizeCappedReader(struct archive* decompressed, std::uint64_t cap) : source_(decompressed), cap_(cap) {}

  static la_ssize_t read(struct archive* tar, void* self, const void** data) {
    return static_cast<SizeCappedReader*>(self)->next(tar, data);
  }

  // What failed here, as the tar reader's error text: libarchive may
  // replace the text this stage set with one of its own (a truncated
  // entry), so the first cause is kept apart.
  std::string error_of(struct archive* tar) const { return failure_.empty() ? error_text(tar) : failure_; }

 private:
  // Zero from the source is passed on as zero, which the tar reader takes as the end of its input.
  // The pointer handed over stays valid until the next call, which overwrites the same buffer.
  la_ssize_t next(struct archive* tar, const void** data) {
    const la_ssize_t n = archive_read_data(source_, buffer_.data(), buffer_.size());
    if (n < 0) return refuse(tar, EIO, error_text(source_));
    const auto added = static_cast<std::uint64_t>(n);
    // The sum sticks at the largest value instead of wrapping, since a wrapped count would fall
    // below the cap again.
    count_ = added > std::numeric_limits<std::uint64_t>::max() - count_ ? std::numeric_limits<std::uint64_t>::max()
                                                                          : count_ + added;
    // Exactly the cap passes. The piece that crosses it is refused whole, so none of its bytes
    // reach the tar parser.
    if (count_ > cap_) return refuse(tar, EFBIG, "archive too large: decompressed > " + std::to_string(cap_) + " bytes");
    *data = buffer_.data();
    return n;
  }

  la_ssize_t refuse(struct archive* tar, int code, std::string text) {
    failure_ = std::move(text);
    // The text goes in as an argument to "%s", so a percent sign inside it is not read as a
    // format.
    archive_set_error(tar, code, "%s", failure_.c_str());
    return ARCHIVE_FATAL;
  }

  struct archive* source_;
  std::uint64_t cap_;
  std::string failure_;
  std::uint64_t count_ = 0;
  std::array<char, 16 * 1024> buffer_{};
};

// The leading slash in "/.env" demands a folder below the top one: "apps/web/.env" is taken,
// ".env" or "my.env" alone is not.
bool is_candidate(std::string_view relative) {
  const std::string lower = lower_ascii(relative);
  return lower.ends_with(".yml") || lower.ends_with(".yaml") || lower.ends_with("/.env") ||
         lower.ends_with("docker-compose.json");
}

// Compares whole path components, so "top/a..b/c.yml" passes while "top/../x" is caught at its
// second component, characters 4 and 5.
bool is_unsafe(std::string_view path) {
  if (path.starts_with('/')) return true;
  std::size_t i = 0;
  while (i <= path.size()) {
    // Without a further slash find gives npos, and the minimum turns that into the end of the
    // path; i then moves past the size and ends the loop.
    const std::size_t end = std::min(path.find('/', i), path.size());
    if (path.substr(i, end - i) == "..") return true;
    i = end + 1;
  }
  return false;
}

[[noreturn]] void fail(const std::string& text) { throw ArchiveImportError(text); }

}  // namespace

std::vector<RepoArchiveFile> import_apps_from_archive(std::string_view bytes, const SourceSyncLimits& limits) {
  // Stage one: only the gzip filter, the decompressed stream as one raw
  // entry.
  ArchivePtr gzip(archive_read_new(), &archive_read_free);
  if (!gzip) fail("tar read error: out of memory");
  archive_read_support_filter_gzip(gzip.get());
  archive_read_support_format_raw(gzip.get());
  if (archive_read_open_memory(gzip.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    fail("tar read error: " + error_text(gzip.get()));
  }
  // The raw format accepts uncompressed bytes as well, so a plain tar would otherwise get through
  // to the second stage.
  if (archive_filter_code(gzip.get(), 0) != ARCHIVE_FILTER_GZIP) {
    fail("tar entry error: the archive is not gzip-compressed");
  }
  struct archive_entry* raw_entry = nullptr;
  // The raw entry carries nothing of use, but its header must be read before archive_read_data
  // gives its bytes.
  if (archive_read_next_header(gzip.get(), &raw_entry) != ARCHIVE_OK) {
    fail("tar entry error: " + error_text(gzip.get()));
  }

  // Stage two: the tar formats over the capped decompressed bytes.
  SizeCappedReader capped(gzip.get(), limits.max_total_bytes);
  // Declared after the gzip reader and the capped stage, so it is freed before the two it reads
  // from.
  ArchivePtr tar(archive_read_new(), &archive_read_free);
  if (!tar) fail("tar read error: out of memory");
  archive_read_support_format_tar(tar.get());
  archive_read_support_format_gnutar(tar.get());
  // Opening already reads the first header, so its failures are those of
  // the first entry.
  if (archive_read_open(tar.get(), &capped, nullptr, &SizeCappedReader::read, nullptr) != ARCHIVE_OK) {
    fail("tar entry error: " + capped.error_of(tar.get()));
  }

  std::vector<RepoArchiveFile> files;
  std::uint64_t total = 0;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(tar.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) fail("tar entry error: " + capped.error_of(tar.get()));
    const char* raw_path = archive_entry_pathname(entry);
    if (!raw_path) fail("tar path error: " + capped.error_of(tar.get()));
    const std::string path = platform::utf8_lossy(raw_path);
    // Tested before the name filter: one unsafe path fails the import even if that entry would
    // have been skipped.
    if (is_unsafe(path)) fail("unsafe path in archive: " + path);
    const auto slash = path.find('/');
    // Skips entries outside a folder ("loose.yml") and the top folder itself ("top/").
    if (slash == std::string::npos || slash + 1 == path.size()) continue;
    const std::string relative = path.substr(slash + 1);
    if (!is_candidate(relative)) continue;

    const la_int64_t header_size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    const std::uint64_t size = header_size > 0 ? static_cast<std::uint64_t>(header_size) : 0;
    // The declared size is checked before the reserve below, so a header cannot ask for more
    // memory than the file limit.
    if (size > limits.max_file_bytes) fail("file too large: " + relative + " (" + std::to_string(size) + " bytes)");
    total += size;
    if (total > limits.max_total_bytes) fail("archive too large: > " + std::to_string(limits.max_total_bytes) + " bytes");
    // Tested before the file is added, so exactly max_files candidates are accepted.
    if (files.size() >= limits.max_files) fail("too many files: > " + std::to_string(limits.max_files));

    std::string content;
    content.reserve(size);
    std::array<char, 16 * 1024> chunk;
    for (;;) {
      const la_ssize_t n = archive_read_data(tar.get(), chunk.data(), chunk.size());
      if (n < 0) fail("read error for " + relative + ": " + capped.error_of(tar.get()));
      if (n == 0) break;
      content.append(chunk.data(), static_cast<std::size_t>(n));
    }
    files.push_back({relative, std::move(content)});
  }
  return files;
}

}  // namespace tidewharf::core::apps
