#include "core/backup/backup_output.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>
#include <utility>

#include "core/async/blocking.hpp"
#include "core/async/special_file.hpp"
#include "core/error/core_api_error.hpp"
#include "core/host_resolver/uuid.hpp"

namespace tidewharf::core::backup {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using error::CoreApiError;
using Kind = platform::ReplacementTarget::Kind;

namespace {

// How much of the packed archive one copy into a pipe or device carries.
constexpr std::size_t kBackupCopyPiece = 1024 * 1024;

[[noreturn]] void output_failure(const std::string& requested, std::error_code code) {
  throw CoreApiError(error::IoError{code, "cannot write " + requested + ": " + code.message()});
}

[[noreturn]] void output_failure(const std::string& requested, int err) {
  output_failure(requested, std::error_code(err, std::generic_category()));
}

// Whether this process may make a file in `folder`: it must be there, be a
// folder, and let us write and enter it.
void require_creatable_in(const fs::path& folder, const std::string& requested) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) output_failure(requested, errno);
  if (!S_ISDIR(st.st_mode)) output_failure(requested, ENOTDIR);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) output_failure(requested, errno);
}

// A name beside `output` that no other backup uses.
fs::path partial_beside(const fs::path& output) {
  return output.parent_path() / ("." + output.filename().string() + ".partial-" + host_resolver::random_uuid_v4());
}

// The packer's sink: the partial file, its failures naming the requested
// path.
class BackupPartialSink final : public ByteSink {
 public:
  BackupPartialSink(const fs::path& partial, std::string requested) : requested_(std::move(requested)) {
    named([&] { file_.emplace(partial, false); });
  }
  void write(std::string_view bytes) override {
    named([&] { file_->write(bytes); });
  }
  void finish() override {
    named([&] { file_->finish(); });
  }

 private:
  template <class F>
  void named(F&& step) {
    try {
      step();
    } catch (const CoreApiError& e) {
      if (e.io() == nullptr) throw;
      output_failure(requested_, e.io()->code);
    }
  }
  std::string requested_;
  std::optional<FileSink> file_;
};

// Reads the partial in pieces on the blocking pool.
asio::awaitable<std::string> read_partial_piece(std::ifstream& in, const std::string& requested) {
  auto read = [&in, &requested] {
    std::string piece(kBackupCopyPiece, '\0');
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (in.bad()) output_failure(requested, EIO);
    piece.resize(static_cast<std::size_t>(in.gcount()));
    return piece;
  };
  std::string piece = co_await async::run_blocking(std::move(read));
  co_return piece;
}

// A pipe or a character device, written without holding a thread while it
// waits for its reader or for room.
asio::awaitable<std::uint64_t> copy_into_stream(const BackupOutput& output, JobToken& token,
                                                const std::string& cancelled) {
  std::optional<async::SpecialFile> file;
  std::ifstream in(output.partial, std::ios::binary);
  if (!in) output_failure(output.requested, EIO);
  std::uint64_t copied = 0;
  try {
    auto open = async::SpecialFile::open_for_writing(output.target.path);
    file.emplace(co_await unless_cancelled(std::move(open), token, cancelled));
    for (;;) {
      const std::string piece = co_await read_partial_piece(in, output.requested);
      if (piece.empty()) break;
      co_await unless_cancelled(file->write_all(piece), token, cancelled);
      copied += piece.size();
    }
  } catch (const fs::filesystem_error& e) {
    output_failure(output.requested, e.code());
  }
  co_return copied;
}

// A block device never waits on a peer: written in place on the blocking
// pool, as a file would be.
std::uint64_t copy_into_device(const BackupOutput& output) {
  std::ifstream in(output.partial, std::ios::binary);
  if (!in) output_failure(output.requested, EIO);
  std::uint64_t copied = 0;
  struct stat st {};
  // The path may have changed since it was looked at: a block device only.
  if (::stat(output.target.path.c_str(), &st) != 0) output_failure(output.requested, errno);
  if (!S_ISBLK(st.st_mode)) output_failure(output.requested, EINVAL);
  try {
    platform::TemporaryFile device = platform::TemporaryFile::in_place(output.target.path);
    std::string piece(kBackupCopyPiece, '\0');
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
      const auto got = static_cast<std::size_t>(in.gcount());
      device.write_all(std::string_view(piece.data(), got));
      copied += got;
    }
    if (in.bad()) output_failure(output.requested, EIO);
    device.finish();
  } catch (const fs::filesystem_error& e) {
    output_failure(output.requested, e.code());
  }
  return copied;
}

}  // namespace

BackupOutput plan_backup_output(const std::string& requested, bool replace, const fs::path& staging) {
  BackupOutput output{.requested = requested, .replace = replace, .target = {.path = requested}, .partial = {}};
  if (!replace) {
    struct stat st {};
    if (::lstat(requested.c_str(), &st) == 0) {
      throw CoreApiError::invalid_param("outputPath already exists: " + requested);
    }
  } else {
    try {
      output.target = platform::replacement_target(requested);
    } catch (const fs::filesystem_error& e) {
      output_failure(requested, e.code());
    }
  }
  switch (output.target.kind) {
    case Kind::Folder:
      output_failure(requested, EISDIR);
    case Kind::Special: {
      struct stat st {};
      if (::stat(output.target.path.c_str(), &st) != 0) output_failure(requested, errno);
      // A socket file cannot be opened at all.
      if (S_ISSOCK(st.st_mode)) output_failure(requested, ENXIO);
      if (::faccessat(AT_FDCWD, output.target.path.c_str(), W_OK, AT_EACCESS) != 0) output_failure(requested, errno);
      output.partial = staging / "archive.tar.gz";
      return output;
    }
    case Kind::None:
    case Kind::File: {
      fs::path folder = output.target.path.parent_path();
      if (folder.empty()) folder = ".";
      require_creatable_in(folder, requested);
      output.partial = partial_beside(output.target.path);
      return output;
    }
  }
  return output;
}

std::unique_ptr<ByteSink> open_backup_partial(const BackupOutput& output) {
  return std::make_unique<BackupPartialSink>(output.partial, output.requested);
}

asio::awaitable<std::uint64_t> publish_backup_output(const BackupOutput& output, JobToken& token,
                                                     const std::string& cancelled) {
  if (output.in_place()) {
    if (async::is_pipe_or_character_device(output.target.path)) {
      co_return co_await copy_into_stream(output, token, cancelled);
    }
    auto copy = [&output] { return copy_into_device(output); };
    co_return co_await async::run_blocking(std::move(copy));
  }
  const fs::path& target = output.target.path;
  if (output.target.kind == Kind::File && ::chmod(output.partial.c_str(), output.target.mode) != 0) {
    output_failure(output.requested, errno);
  }
  // Without `replace` the rename never writes over a name that is there,
  // whatever came there since the run began.
  const unsigned flags = output.replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, output.partial.c_str(), AT_FDCWD, target.c_str(), flags) != 0) {
    const int code = errno;
    if (code == EEXIST) throw CoreApiError::invalid_param("outputPath already exists: " + output.requested);
    output_failure(output.requested, code);
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    const std::error_code code(errno, std::generic_category());
    throw CoreApiError(error::IoError{code, "cannot read " + output.requested + ": " + code.message()});
  }
  co_return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace tidewharf::core::backup
