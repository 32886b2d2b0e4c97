/*
 * Carries out the front-end's file-system commands. Commands that take a path first pass it
 * through scoped_fs_path and then work on the path it returns. Opening a file or starting a
 * line-by-line read stores an object in ctx.services.resources and answers with its number, which
 * later calls send back as "rid". System calls run inside with_io_errors, because fs_check and the
 * helpers report failure by throwing std::system_error. The table at the end ties command names to
 * functions, and dispatch reads it through fs_plugin_commands.
 */
#include "gui/plugins/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/plugins/base_dirs.hpp"
#include "gui/plugins/bytes.hpp"
#include "gui/plugins/fs_paths.hpp"
#include "gui/plugins/fs_watch.hpp"
#include "gui/plugins/io_errors.hpp"
#include "gui/plugins/plugin_services.hpp"
#include "platform/atomic_file.hpp"

namespace tidewharf::gui::plugins {
namespace {

using Path = std::filesystem::path;

// Must be handed the result straight from the system call: anything run in between could overwrite
// errno and change the reported error.
void fs_check(int result) {
  if (result < 0) throw std::system_error(errno, std::generic_category());
}

// The path of `key`, resolved, checked and made canonical (scoped_fs_path).
Path scoped_path(const json& args, std::string_view command, const std::string& key,
                 std::optional<std::uint64_t> base, PluginCallContext& ctx, bool keep_link = false) {
  return scoped_fs_path(required_arg<std::string>(args, command, key), base, ctx, keep_link);
}

// Reads "path" against the baseDir option. Commands that act on a link itself (lstat, remove) pass
// keep_link, otherwise they would reach its target.
Path path_arg(const json& args, std::string_view command, PluginCallContext& ctx, bool keep_link = false) {
  return scoped_path(args, command, "path", fs_options(args, command).baseDir, ctx, keep_link);
}

// Milliseconds with a fraction: 2 s and 500000 ns give 2000.5.
double ms_of(const struct timespec& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_nsec / 1.0e6; }

// Shared by stat, lstat and fstat. isSymlink can be true only after lstat, since the other two
// describe the file a link leads to. readonly means that no write bit is set for anyone: 0444
// gives true, 0644 false, whoever is asking. birthtime is null because struct stat has no creation
// time.
ordered_json file_info(const struct stat& st) {
  return {
      {"isFile", S_ISREG(st.st_mode)},
      {"isDirectory", S_ISDIR(st.st_mode)},
      {"isSymlink", S_ISLNK(st.st_mode)},
      {"size", st.st_size},
      {"mtime", ms_of(st.st_mtim)},
      {"atime", ms_of(st.st_atim)},
      {"birthtime", nullptr},
      {"readonly", (st.st_mode & 0222) == 0},
      {"fileAttributes", nullptr},
      {"dev", st.st_dev},
      {"ino", st.st_ino},
      {"mode", st.st_mode},
      {"nlink", st.st_nlink},
      {"uid", st.st_uid},
      {"gid", st.st_gid},
      {"rdev", st.st_rdev},
      {"blksize", st.st_blksize},
      {"blocks", st.st_blocks},
  };
}

// An open file of the front-end.
class OpenFile : public Resource {
 public:
  // Takes ownership of an open descriptor, which is closed with the last shared_ptr to this
  // object. Copying is deleted because two owners would close the same number twice.
  explicit OpenFile(int fd) : fd(fd) {}
  ~OpenFile() override { ::close(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  const int fd;
};

// The lines of a text file, read one call at a time.
class LineReader : public Resource {
 public:
  // Opens the file at once and throws on failure, so a file that cannot be opened never gets a
  // resource number.
  explicit LineReader(const Path& path) : in(path, std::ios::binary) {
    if (!in) throw std::system_error(errno, std::generic_category(), path.string());
  }
  // Held while a line is taken from the stream, as two calls may name the same reader.
  std::mutex mutex;
  std::ifstream in;
};

std::string read_whole(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), path.string());
  std::ostringstream out;
  // For an empty file this sets the fail bit on out, which does no harm: str() still returns an
  // empty string.
  out << in.rdbuf();
  return out.str();
}

// Turns the options into open(2) flags. Append implies write, and read defaults to true only when
// neither is asked for: no options give O_RDONLY, append alone gives O_WRONLY with O_APPEND, read
// and write together give O_RDWR.
int open_flags(const FsOptions& o) {
  const bool write = o.write.value_or(false) || o.append.value_or(false);
  const bool read = o.read.value_or(!write);
  int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (o.append.value_or(false)) flags |= O_APPEND;
  if (o.truncate.value_or(false)) flags |= O_TRUNC;
  // createNew wins over create, and O_EXCL makes the open fail if the file already exists.
  if (o.createNew.value_or(false)) {
    flags |= O_CREAT | O_EXCL;
  } else if (o.create.value_or(false)) {
    flags |= O_CREAT;
  }
  // O_CLOEXEC keeps the descriptor from being inherited by programs this process executes.
  return flags | O_CLOEXEC;
}

ResourceId open_file(const Path& path, int flags, const FsOptions& o, PluginCallContext& ctx) {
  return with_io_errors([&] {
    // The mode matters only when the flags make open create the file, and the process's umask
    // still applies to it.
    const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(o.mode.value_or(0644)));
    fs_check(fd);
    return ctx.services.resources.add(std::make_shared<OpenFile>(fd));
  });
}

// One write may take only part of the bytes, so the loop drops what was written and goes on: if 4
// of 10 are taken, 6 remain. It returns only when everything is written, and empty input makes no
// system call.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Only the sign is passed on, since a large count narrowed to int could turn negative and look
    // like a failure.
    fs_check(static_cast<int>(n < 0 ? -1 : 0));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// write_file and write_text_file: the whole content, atomically unless
// appending.
void write_content(const Path& path, std::string_view bytes, const FsOptions& o) {
  with_io_errors([&] {
    if (o.createNew.value_or(false) && std::filesystem::exists(path)) {
      throw std::filesystem::filesystem_error("file exists", path, std::make_error_code(std::errc::file_exists));
    }
    // create defaults to true here, unlike in open_flags, so a missing file is an error only when
    // create is explicitly false. This check also covers the append branch, whose flags always
    // include O_CREAT.
    if (!o.create.value_or(true) && !std::filesystem::exists(path)) {
      throw std::filesystem::filesystem_error("no such file", path,
                                              std::make_error_code(std::errc::no_such_file_or_directory));
    }
    if (o.append.value_or(false)) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                            static_cast<mode_t>(o.mode.value_or(0644)));
      fs_check(fd);
      // Owns the descriptor from here on, so it is closed even if write_all throws.
      OpenFile file(fd);
      write_all(file.fd, bytes);
      return;
    }
    platform::write_file_atomic(path, bytes);
  });
}

boost::asio::awaitable<ordered_json> fs_exists(const json& args, PluginCallContext& ctx) {
  const Path path = path_arg(args, "exists", ctx);
  std::error_code ec;
  // An error from symlink_status leaves an unknown status, which counts as not existing, so the
  // answer is false rather than a failure. A path refused by the scope check still throws above.
  co_return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

boost::asio::awaitable<ordered_json> fs_stat_command(const json& args, PluginCallContext& ctx, std::string_view command,
                                                     bool follow) {
  // The link is kept exactly when it is not followed. With a resolved path, lstat would describe
  // the target instead of the link.
  const Path path = path_arg(args, command, ctx, !follow);
  struct stat st {};
  with_io_errors([&] { fs_check(follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)); });
  co_return file_info(st);
}

boost::asio::awaitable<ordered_json> fs_stat(const json& args, PluginCallContext& ctx) {
  // This is no coroutine itself: it hands on the inner awaitable, so args and ctx must live until
  // that has been awaited.
  return fs_stat_command(args, ctx, "stat", true);
}

boost::asio::awaitable<ordered_json> fs_lstat(const json& args, PluginCallContext& ctx) {
  return fs_stat_command(args, ctx, "lstat", false);
}

// The shared_ptr keeps the file open for the whole call, even if the resource table lets go of it
// meanwhile. No path is involved, as the scope was checked when the file was opened.
std::shared_ptr<OpenFile> file_arg(const json& args, std::string_view command, PluginCallContext& ctx) {
  return ctx.services.resources.get<OpenFile>(required_arg<ResourceId>(args, command, "rid"));
}

boost::asio::awaitable<ordered_json> fs_fstat(const json& args, PluginCallContext& ctx) {
  auto file = file_arg(args, "fstat", ctx);
  struct stat st {};
  with_io_errors([&] { fs_check(::fstat(file->fd, &st)); });
  co_return file_info(st);
}

boost::asio::awaitable<ordered_json> fs_mkdir(const json& args, PluginCallContext& ctx) {
  const Path path = path_arg(args, "mkdir", ctx);
  const FsOptions o = fs_options(args, "mkdir");
  with_io_errors([&] {
    // With recursive, missing parents are made and an existing directory is no error. Without it,
    // mkdir fails in both cases.
    if (o.recursive.value_or(false)) {
      std::filesystem::create_directories(path);
    } else {
      fs_check(::mkdir(path.c_str(), static_cast<mode_t>(o.mode.value_or(0777))));
    }
  });
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> fs_create(const json& args, PluginCallContext& ctx) {
  const FsOptions o = fs_options(args, "create");
  // The flags are fixed: the file is made or emptied and opened for reading and writing, whatever
  // read, write or append say.
  co_return open_file(path_arg(args, "create", ctx), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, o, ctx);
}

boost::asio::awaitable<ordered_json> fs_open(const json& args, PluginCallContext& ctx) {
  const FsOptions o = fs_options(args, "open");
  co_return open_file(path_arg(args, "open", ctx), open_flags(o), o, ctx);
}

// Makes one successful read call, which may return less than len. With 3 bytes left and len 8,
// data holds 3 numbers and nread is 3; at the end of the file nread is 0.
boost::asio::awaitable<ordered_json> fs_read(const json& args, PluginCallContext& ctx) {
  auto file = file_arg(args, "read", ctx);
  const auto len = required_arg<std::uint32_t>(args, "read", "len");
  std::string buffer(len, '\0');
  const ssize_t n = with_io_errors([&] {
    ssize_t got;
    do {
      // A read interrupted by a signal before any data arrived is simply tried again.
      got = ::read(file->fd, buffer.data(), buffer.size());
    } while (got < 0 && errno == EINTR);
    fs_check(static_cast<int>(got < 0 ? -1 : 0));
    return got;
  });
  // Cuts off the unused tail, which would otherwise go out as zero bytes.
  buffer.resize(static_cast<std::size_t>(n));
  co_return ordered_json{{"data", bytes_to_json(buffer)}, {"nread", n}};
}

boost::asio::awaitable<ordered_json> fs_write(const json& args, PluginCallContext& ctx) {
  auto file = file_arg(args, "write", ctx);
  const std::string bytes = bytes_arg(args, "write", "data");
  with_io_errors([&] { write_all(file->fd, bytes); });
  // The full size is correct here because write_all either writes everything or throws.
  co_return bytes.size();
}

boost::asio::awaitable<ordered_json> fs_seek(const json& args, PluginCallContext& ctx) {
  auto file = file_arg(args, "seek", ctx);
  const auto offset = required_arg<std::int64_t>(args, "seek", "offset");
  const auto whence = required_arg<std::uint8_t>(args, "seek", "whence");
  // Must come before the mapping below, which takes anything other than 0 and 1 as the end.
  if (whence > 2) throw CommandError::other("whence must be 0 (start), 1 (current) or 2 (end)");
  const int how = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  const off_t at = with_io_errors([&] {
    // The offset may be negative: -10 from the end of a 100-byte file gives position 90. Later
    // reads and writes on the same rid go on from there, except that append mode writes at the
    // end.
    const off_t pos = ::lseek(file->fd, offset, how);
    fs_check(pos < 0 ? -1 : 0);
    return pos;
  });
  co_return at;
}

boost::asio::awaitable<ordered_json> fs_ftruncate(const json& args, PluginCallContext& ctx) {
  auto file = file_arg(args, "ftruncate", ctx);
  // Without len the file is emptied. A len beyond the current size extends it with zero bytes, and
  // the file position stays where it was.
  const auto len = optional_arg<std::uint64_t>(args, "ftruncate", "len").value_or(0);
  with_io_errors([&] { fs_check(::ftruncate(file->fd, static_cast<off_t>(len))); });
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> fs_truncate(const json& args, PluginCallContext& ctx) {
  const Path path = path_arg(args, "truncate", ctx);
  const auto len = optional_arg<std::uint64_t>(args, "truncate", "len").value_or(0);
  // Works by path and needs no open file, but the file must exist, since truncate does not create
  // one.
  with_io_errors([&] { fs_check(::truncate(path.c_str(), static_cast<off_t>(len))); });
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> fs_read_dir(const json& args, PluginCallContext& ctx) {
  const Path path = path_arg(args, "read_dir", ctx);
  ordered_json out = ordered_json::array();
  with_io_errors([&] {
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      const auto link = entry.symlink_status();
      std::error_code ec;
      // The type comes from the link's target, isSymlink from the entry itself, so a link to a
      // folder has both isDirectory and isSymlink true. With the error code, a dangling link
      // reports neither file nor directory instead of ending the listing.
      const auto target = std::filesystem::status(entry.path(), ec);
      out.push_back({{"name", entry.path().filename().string()},
                     {"isDirectory", std::filesystem::is_directory(target)},
                     {"isFile", std::filesystem::is_regular_file(target)},
                     {"isSymlink", std::filesystem::is_symlink(link)}});
    }
  });
  co_return out;
}

boost::asio::awaitable<ordered_json> fs_read_file(const json& args, PluginCallContext& ctx) {
  const Path path = path_arg(args, "read_file", ctx);
  co_return bytes_to_json(with_io_errors([&] { return read_whole(path); }));
}

boost::asio::awaitable<ordered_json> fs_read_text_file(const json& args, PluginCallContext& ctx) {
  const Path path = path_arg(args, "read_text_file", ctx);
  const std::string text = with_io_errors([&] { return read_whole(path); });
  co_return ordered_json(text);
}

boost::asio::awaitable<ordered_json> fs_read_text_file_lines(const json& args, PluginCallContext& ctx) {
  const Path path = path_arg(args, "read_text_file_lines", ctx);
  // The path is checked and the file opened only here; the following calls carry just the rid.
  co_return with_io_errors([&] { return ctx.services.resources.add(std::make_shared<LineReader>(path)); });
}

// [line, false] for each line, then [null, true].
boost::asio::awaitable<ordered_json> fs_read_text_file_lines_next(const json& args, PluginCallContext& ctx) {
  auto reader =
      ctx.services.resources.get<LineReader>(required_arg<ResourceId>(args, "read_text_file_lines_next", "rid"));
  // Do not co_await while this is held: a std::mutex must be unlocked by the thread that locked
  // it, and a coroutine may resume on another.
  std::lock_guard lock(reader->mutex);
  std::string line;
  // A last line without a newline is still delivered. At the end the reader stays registered, and
  // further calls repeat the end answer.
  if (!std::getline(reader->in, line)) co_return ordered_json::array({nullptr, true});
  // The stream is binary, so the carriage return of a CRLF ending is still there: "a\r\nb" gives
  // "a", then "b".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  co_return ordered_json::array({line, false});
}

boost::asio::awaitable<ordered_json> fs_remove(const json& args, PluginCallContext& ctx) {
  // The link is kept, so removing a link deletes the link and leaves its target alone.
  const Path path = path_arg(args, "remove", ctx, true);
  const bool recursive = fs_options(args, "remove").recursive.value_or(false);
  with_io_errors([&] {
    // remove_all accepts a path that does not exist, while plain remove returns false for it,
    // which is turned into an error here. Plain remove also fails on a directory that is not
    // empty.
    if (recursive) {
      std::filesystem::remove_all(path);
    } else if (!std::filesystem::remove(path)) {
      throw std::filesystem::filesystem_error("cannot remove", path,
                                              std::make_error_code(std::errc::no_such_file_or_directory));
    }
  });
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> fs_rename(const json& args, PluginCallContext& ctx) {
  const FsOptions o = fs_options(args, "rename");
  // Each side has its own base directory and its own scope check. Links are kept on both sides, so
  // a link is moved or replaced as such. An existing file at the new path is replaced, and a move
  // to another file system fails.
  const Path from = scoped_path(args, "rename", "oldPath", o.oldPathBaseDir, ctx, true);
  const Path to = scoped_path(args, "rename", "newPath", o.newPathBaseDir, ctx, true);
  with_io_errors([&] { std::filesystem::rename(from, to); });
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> fs_copy_file(const json& args, PluginCallContext& ctx) {
  const FsOptions o = fs_options(args, "copy_file");
  const Path from = scoped_path(args, "copy_file", "fromPath", o.fromPathBaseDir, ctx);
  const Path to = scoped_path(args, "copy_file", "toPath", o.toPathBaseDir, ctx);
  // Without overwrite_existing, a file already at the destination would make the copy fail.
  with_io_errors([&] { std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing); });
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> fs_size(const json& args, PluginCallContext& ctx) {
  const Path path = path_arg(args, "size", ctx);
  const std::uintmax_t total = with_io_errors([&] {
    if (!std::filesystem::is_directory(path)) return std::filesystem::file_size(path);
    std::uintmax_t sum = 0;
    // Adds up regular files at every depth: 100 bytes here and 20 in a subfolder give 120. A link
    // to a file counts with its target's size, but linked folders are not entered.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
      if (entry.is_regular_file()) sum += entry.file_size();
    }
    return sum;
  });
  co_return total;
}

boost::asio::awaitable<ordered_json> fs_write_file(const json& args, PluginCallContext& ctx) {
  // Resolved first, so a path outside the scope is refused before the data is decoded or written.
  const Path path = path_arg(args, "write_file", ctx);
  write_content(path, bytes_arg(args, "write_file", "data"), fs_options(args, "write_file"));
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> fs_write_text_file(const json& args, PluginCallContext& ctx) {
  const Path path = path_arg(args, "write_text_file", ctx);
  write_content(path, required_arg<std::string>(args, "write_text_file", "data"), fs_options(args, "write_text_file"));
  co_return nullptr;
}

// A function can be called by the front-end only if it has a row here. Names are compared exactly
// and the list is searched in full, so the order of rows does not matter.
constexpr PluginCommandEntry kFsCommands[] = {
    {"copy_file", fs_copy_file},
    {"create", fs_create},
    {"exists", fs_exists},
    {"fstat", fs_fstat},
    {"ftruncate", fs_ftruncate},
    {"lstat", fs_lstat},
    {"mkdir", fs_mkdir},
    {"open", fs_open},
    {"read", fs_read},
    {"read_dir", fs_read_dir},
    {"read_file", fs_read_file},
    {"read_text_file", fs_read_text_file},
    {"read_text_file_lines", fs_read_text_file_lines},
    {"read_text_file_lines_next", fs_read_text_file_lines_next},
    {"remove", fs_remove},
    {"rename", fs_rename},
    {"seek", fs_seek},
    {"size", fs_size},
    {"stat", fs_stat},
    {"truncate", fs_truncate},
    {"unwatch", fs_unwatch},
    {"watch", fs_watch},
    {"write", fs_write},
    {"write_file", fs_write_file},
    {"write_text_file", fs_write_text_file},
};

}  // namespace

// The span points at a table with static lifetime, so callers may keep it.
std::span<const PluginCommandEntry> fs_plugin_commands() { return kFsCommands; }

}  // namespace tidewharf::gui::plugins
