/*
 * Packs files and folders into a GNU tar stream and reads tar streams back, both through
 * libarchive. Writing goes from add_file or add_tree through libarchive into write_callback, which
 * hands the bytes to the ByteSink; finish() must come last. Reading goes the other way: libarchive
 * pulls blocks from a gzip or plain source through a callback held in State, while the caller
 * alternates next() and read_data(). Exceptions raised inside either callback are parked in an
 * exception_ptr and rethrown once control is back in C++ code, so the first cause reaches the
 * caller.
 */
#include "core/backup/tar_stream.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::backup {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;

constexpr std::size_t kChunk = 32 * 1024;

// Turns libarchive's last error into an IoError. Its error number can be zero or negative when no
// system error lies behind the failure, and EIO stands in then, as it does for a null archive.
[[noreturn]] void tar_failure(archive* a, const std::string& what) {
  const char* text = a ? archive_error_string(a) : nullptr;
  const int code = a ? archive_errno(a) : 0;
  throw CoreApiError(error::IoError{std::error_code(code > 0 ? code : EIO, std::generic_category()),
                                    what + (text ? std::string(": ") + text : std::string())});
}

struct EntryOwner {
  archive_entry* e = archive_entry_new();
  ~EntryOwner() { archive_entry_free(e); }
};

// What the writer callback could not pass on, rethrown by the caller.
struct WriteContext {
  ByteSink* out = nullptr;
  std::exception_ptr failure;
};

// Runs beneath libarchive's C frames, which an exception must not cross. So it is stored in the
// context and -1 makes the libarchive call fail, after which fail() rethrows it. Returning the
// full length tells libarchive that nothing is left to resend.
la_ssize_t write_callback(archive*, void* data, const void* buffer, size_t length) {
  auto* ctx = static_cast<WriteContext*>(data);
  try {
    ctx->out->write({static_cast<const char*>(buffer), length});
  } catch (...) {
    ctx->failure = std::current_exception();
    return -1;
  }
  return static_cast<la_ssize_t>(length);
}

// Whole seconds only; the callers pass 0 for the nanoseconds. stat follows links, so a linked file
// gives its target's time, in line with the size and permissions read elsewhere here.
std::int64_t mtime_of(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    throw CoreApiError(error::IoError{std::error_code(errno, std::generic_category()),
                                      "cannot read " + path.string() + ": " + std::generic_category().message(errno)});
  }
  return static_cast<std::int64_t>(st.st_mtime);
}

// Looks at the owner's write bit alone: 0464 counts as read-only although the group may write.
bool read_only(const fs::path& path) {
  const auto perms = fs::status(path).permissions();
  return (perms & fs::perms::owner_write) == fs::perms::none;
}

}  // namespace

struct TarWriter::Context : WriteContext {};

// A stored sink exception wins over libarchive's text, which would only say that the write failed.
// The exchange clears it, so it is thrown once.
void TarWriter::fail(const std::string& what) {
  if (ctx_->failure) std::rethrow_exception(std::exchange(ctx_->failure, nullptr));
  tar_failure(a_, what);
}

TarWriter::TarWriter(ByteSink& out) : ctx_(std::make_unique<Context>()), out_(out) {
  // The callback writes through this pointer, so the sink must outlive the writer.
  ctx_->out = &out;
  a_ = archive_write_new();
  archive_write_set_format_gnutar(a_);
  archive_write_add_filter_none(a_);
  // No padding beyond the two end blocks.
  archive_write_set_bytes_per_block(a_, 0);
  if (archive_write_open2(a_, ctx_.get(), nullptr, &write_callback, nullptr, nullptr) != ARCHIVE_OK) {
    fail("tar writer failed to start");
  }
}

// Freeing an archive that was not closed can still close it and call write_callback. ctx_ is alive
// at that point because members are destroyed after this body.
TarWriter::~TarWriter() { archive_write_free(a_); }

void TarWriter::add_file(const fs::path& file, const std::string& name) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) throw CoreApiError(error::IoError{ec, "cannot read " + file.string() + ": " + ec.message()});
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CoreApiError(error::IoError{std::make_error_code(std::errc::io_error), "cannot open " + file.string()});
  EntryOwner entry;
  archive_entry_set_pathname(entry.e, name.c_str());
  archive_entry_set_filetype(entry.e, AE_IFREG);
  archive_entry_set_perm(entry.e, read_only(file) ? 0444 : 0644);
  archive_entry_set_uid(entry.e, 0);
  archive_entry_set_gid(entry.e, 0);
  // The tar header precedes the data, so the size is fixed here and the loop below must deliver
  // exactly that many bytes.
  archive_entry_set_size(entry.e, static_cast<la_int64_t>(size));
  archive_entry_set_mtime(entry.e, mtime_of(file), 0);
  if (archive_write_header(a_, entry.e) != ARCHIVE_OK) fail("cannot write the entry " + name);
  std::vector<char> buffer(kChunk);
  // Counts down from the size in the header. A file of 70000 bytes is read as 32768, 32768 and
  // 4464; bytes appended meanwhile are left out, and a file that ends early throws rather than
  // leave a short entry.
  std::uint64_t left = size;
  while (left > 0) {
    in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size())));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) throw CoreApiError(error::IoError{std::make_error_code(std::errc::io_error), file.string() + " shrank while packing"});
    if (archive_write_data(a_, buffer.data(), got) < 0) fail("cannot write the entry " + name);
    left -= got;
  }
}

void TarWriter::add_dir_entry(const fs::path& dir, const std::string& name) {
  EntryOwner entry;
  // The trailing slash marks a folder in tar, and the entry carries no data.
  archive_entry_set_pathname(entry.e, (name + "/").c_str());
  archive_entry_set_filetype(entry.e, AE_IFDIR);
  archive_entry_set_perm(entry.e, read_only(dir) ? 0555 : 0755);
  archive_entry_set_uid(entry.e, 0);
  archive_entry_set_gid(entry.e, 0);
  archive_entry_set_size(entry.e, 0);
  archive_entry_set_mtime(entry.e, mtime_of(dir), 0);
  if (archive_write_header(a_, entry.e) != ARCHIVE_OK) fail("cannot write the entry " + name);
}

void TarWriter::add_tree(const fs::path& dir, const std::string& name) {
  // The folder's own entry goes first, so an unpacker meets each folder before what lies in it.
  add_dir_entry(dir, name);
  // The iteration order is unspecified, so two archives of the same folder may order their entries
  // differently.
  for (const auto& item : fs::directory_iterator(dir)) {
    const std::string child = name + "/" + item.path().filename().string();
    // Follows links: a link to a folder is packed as a folder with its contents.
    if (fs::is_directory(item.path())) {
      add_tree(item.path(), child);
    } else {
      add_file(item.path(), child);
    }
  }
}

void TarWriter::finish() {
  // Closing pushes the end blocks through write_callback, so it has to happen before the sink
  // itself is finished.
  if (archive_write_close(a_) != ARCHIVE_OK) fail("cannot finish the tar stream");
  out_.finish();
}

// A plain file read through the same interface as the gzip source.
class PlainSource {
 public:
  explicit PlainSource(const fs::path& path) : in_(path, std::ios::binary) {
    if (!in_) throw CoreApiError(error::IoError{std::make_error_code(std::errc::no_such_file_or_directory), "cannot open " + path.string()});
  }
  // A short read at the end of the file sets eof and fail but not bad, so the remaining bytes are
  // returned, and the next call returns 0, which the readers take as the end.
  std::size_t read(char* out, std::size_t capacity) {
    in_.read(out, static_cast<std::streamsize>(capacity));
    if (in_.bad()) throw CoreApiError(error::IoError{std::make_error_code(std::errc::io_error), "read failed"});
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::ifstream in_;
};

// Exactly one of the two sources is set, chosen in the constructor. The object lives on the heap
// behind state_, so the address given to libarchive as callback data stays valid.
struct TarReader::State {
  std::optional<GzipSource> gzip;
  std::optional<PlainSource> plain;
  // Lent to libarchive by the reader callback, which must keep it unchanged until the next block
  // is asked for.
  std::vector<char> buffer = std::vector<char>(kChunk);
  std::exception_ptr failure;
  archive* a = nullptr;
  State(const fs::path& path, Compression compression) {
    if (compression == Compression::Gzip) {
      gzip.emplace(path);
    } else {
      plain.emplace(path);
    }
  }
  ~State() {
    // Runs before the sources and the buffer are destroyed, so libarchive never outlives what it
    // reads from.
    if (a) archive_read_free(a);
  }
  std::size_t read(char* out, std::size_t capacity) { return gzip ? gzip->read(out, capacity) : plain->read(out, capacity); }
  void rethrow() {
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
  }
};

TarReader::TarReader(const fs::path& file, Compression compression)
    : state_(std::make_unique<State>(file, compression)) {
  State& s = *state_;
  s.a = archive_read_new();
  archive_read_support_format_tar(s.a);
  auto reader = [](archive*, void* data, const void** block) -> la_ssize_t {
    auto* st = static_cast<State*>(data);
    try {
      const std::size_t n = st->read(st->buffer.data(), st->buffer.size());
      *block = st->buffer.data();
      return static_cast<la_ssize_t>(n);
    } catch (...) {
      st->failure = std::current_exception();
      return -1;
    }
  };
  // Opening may already call the reader, so a source error is rethrown before libarchive's own is
  // reported. State is complete by now and frees the archive when this throws.
  if (archive_read_open(s.a, &s, nullptr, reader, nullptr) != ARCHIVE_OK) {
    s.rethrow();
    tar_failure(s.a, "not a tar stream");
  }
}

TarReader::~TarReader() = default;

bool TarReader::next(TarEntryHead& head) {
  State& s = *state_;
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(s.a, &entry);
  // Comes before the status is judged, so a read or decompression error is reported as itself.
  s.rethrow();
  if (status == ARCHIVE_EOF) {
    // Read the member to its end, so its CRC and length are checked.
    while (s.read(s.buffer.data(), s.buffer.size()) > 0) {
    }
    return false;
  }
  // Warnings are let through, as the entry is still usable; only codes below ARCHIVE_WARN stop the
  // reading.
  if (status < ARCHIVE_WARN) tar_failure(s.a, "reading the archive failed");
  const char* path = archive_entry_pathname(entry);
  if (path == nullptr) tar_failure(s.a, "an archive entry has no readable path");
  // Copied, because libarchive owns the entry and reuses it for the next header.
  head.name = path;
  // Tar hard links have no file type of their own in libarchive, so callers must check this flag
  // besides `type`.
  head.hard_link = archive_entry_hardlink(entry) != nullptr;
  const auto type = archive_entry_filetype(entry);
  head.type = type == AE_IFREG ? TarEntryHead::Type::File
              : type == AE_IFDIR ? TarEntryHead::Type::Directory
                                 : TarEntryHead::Type::Other;
  head.size = archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
  head.mode = static_cast<std::uint32_t>(archive_entry_perm(entry));
  head.mtime = archive_entry_mtime(entry);
  return true;
}

void TarReader::read_data(const std::function<void(std::string_view)>& on_data) {
  State& s = *state_;
  // Separate from the State buffer, which libarchive is still reading from while it fills this
  // one.
  std::vector<char> piece(kChunk);
  for (;;) {
    const la_ssize_t got = archive_read_data(s.a, piece.data(), piece.size());
    s.rethrow();
    if (got < 0) tar_failure(s.a, "reading an archive entry failed");
    if (got == 0) return;
    // The view points into `piece` and holds only during the call, since the next round overwrites
    // it.
    on_data({piece.data(), static_cast<std::size_t>(got)});
  }
}

}  // namespace tidewharf::core::backup
