/*
 * Packs a build's context folder into a tar archive and streams back the engine's replies to the
 * build request. The first next() chooses the folder, reads its .dockerignore and hands the
 * packing to run_blocking; later calls only read events. Packing walks the tree depth first around
 * one ContextWalk, which holds the canonical root, the matcher and the folders now being walked,
 * and writes the kept files through one ContextArchive. The archive has to be finished before the
 * temporary file is, and that file has to outlive the request, which names it by path.
 */
#include "core/image/build_context.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "core/engine/engine_call.hpp"
#include "core/error/core_api_error.hpp"
#include "core/async/blocking.hpp"
#include "core/image/file_errors.hpp"
#include "core/image/image_log.hpp"

namespace tidewharf::core::image {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;
using error::IoError;

CoreApiError io_error(std::errc code, const std::string& message) {
  return IoError{std::make_error_code(code), message};
}

// Freeing also closes an archive that an exception left open, so the descriptor must still be open
// at that point.
struct ArchiveDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// Writes regular files as tar entries to a descriptor it borrows and does not close. Call finish()
// after the last add_file(): it writes the end of the archive and throws if that fails, which a
// destructor could not report.
class ContextArchive {
 public:
  explicit ContextArchive(int fd) : archive_(archive_write_new()) {
    archive_write_set_format_gnutar(archive_.get());
    // Zero turns off output blocking, so the end of the archive is not padded to a larger block.
    archive_write_set_bytes_per_block(archive_.get(), 0);
    check(archive_write_open_fd(archive_.get(), fd));
  }

  // A name longer than the header's 100 bytes goes out in a GNU long-name
  // entry before its own, which the engine reads as `docker build` sends it.
  void add_file(const fs::path& path, const std::string& name) {
    std::ifstream in(path, std::ios::binary);
    struct stat st {};
    // The stream is tested first, so errno comes from whichever of the two calls failed.
    if (!in || ::stat(path.c_str(), &st) != 0) throw IoError::from(std::error_code(errno, std::generic_category()));
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    // The permission bits travel, so scripts copied into an image keep
    // their execute bit; owners stay zero.
    archive_entry_set_perm(entry.get(), st.st_mode & 07777);
    // The header states the size before the data follows, so the loop below sends at most this
    // many bytes even if the file grows meanwhile.
    archive_entry_set_size(entry.get(), st.st_size);
    // A time before 1970 is stored as 0: -100 becomes 0.
    archive_entry_set_mtime(entry.get(), st.st_mtime < 0 ? 0 : st.st_mtime, 0);
    check(archive_write_header(archive_.get(), entry.get()));
    std::string buffer(64 * 1024, '\0');
    auto left = static_cast<std::uint64_t>(st.st_size);
    while (left > 0 && in) {
      in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), left)));
      const auto got = static_cast<std::size_t>(in.gcount());
      if (got == 0) break;
      // archive_write_data returns a byte count or a negative status. Passing ARCHIVE_FATAL on
      // makes check() throw with the archive's own message.
      if (archive_write_data(archive_.get(), buffer.data(), got) < 0) check(ARCHIVE_FATAL);
      left -= got;
    }
    if (in.bad()) throw io_error(std::errc::io_error, "cannot read " + path.string());
  }

  void finish() { check(archive_write_close(archive_.get())); }

 private:
  // Lets ARCHIVE_OK and ARCHIVE_WARN through, as failures are the lower, more negative codes, and
  // throws the rest as an Io error.
  void check(int status) {
    if (status >= ARCHIVE_WARN) return;
    const char* message = archive_error_string(archive_.get());
    throw io_error(std::errc::io_error, message ? message : "archive write failed");
  }

  std::unique_ptr<archive, ArchiveDeleter> archive_;
};

// Device and inode together name a folder whatever path leads to it. The defaulted comparison
// gives std::set its order.
struct DirId {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const DirId&) const = default;
};

DirId dir_id(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) throw IoError::from(std::error_code(errno, std::generic_category()));
  return {st.st_dev, st.st_ino};
}

struct ContextWalk {
  fs::path root;  // canonical
  // Only borrowed, so the matcher must outlive the walk.
  const IgnoreMatcher& matcher;
  // The folders from the root down to the current one, not every folder seen: meeting one of these
  // again means a loop.
  std::set<DirId> open_dirs;
};

// Compares whole path components, not characters: /a/bc is not within /a/b, because "bc" differs
// from "b" before the root is used up. The root itself counts as within.
bool lies_within(const fs::path& root, const fs::path& path) {
  auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

// Where a symbolic link in the context leads, or none when that lies
// outside the context: such a link is skipped, never read, so a context
// cannot carry files from elsewhere on the machine into the engine.
std::optional<fs::path> link_target_within(const fs::path& link, const fs::path& root) {
  std::error_code ec;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) throw IoError::from(ec);
  // A relative link is read from the folder that holds it, not from the working directory.
  if (target.is_relative()) target = link.parent_path() / target;
  // The weak form also resolves a target that does not exist, so a dangling link can still be
  // judged inside or outside.
  target = fs::weakly_canonical(target, ec);
  if (ec) throw IoError::from(ec);
  if (!lies_within(root, target)) {
    image_log()->warn("Skipping {} in the build context: the link leads outside the context, to {}", link.string(),
                      target.string());
    return std::nullopt;
  }
  return target;
}

// Adds what lies below `dir`, with `prefix` as its name inside the archive. The two part ways at a
// link: reading goes on at the target, while names keep the link's own, such as linked/b.log for
// sub/b.log.
void append_context_dir(ContextArchive& out, const fs::path& dir, const std::string& prefix, ContextWalk& walk) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw IoError::from(ec);
  // A failed increment turns the iterator into the end iterator, so the error leaves the loop and
  // is thrown after it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    fs::path path = it->path();
    const std::string file_name = path.filename().string();
    const std::string name = prefix.empty() ? file_name : prefix + "/" + file_name;
    std::error_code status_ec;
    fs::file_status status = fs::symlink_status(path, status_ec);
    if (fs::is_symlink(status)) {
      auto target = link_target_within(path, walk.root);
      if (!target) continue;
      path = std::move(*target);
      status = fs::status(path, status_ec);
    }
    const bool is_dir = fs::is_directory(status);
    // An excluded folder is not entered, so nothing below it is packed. This comes before the loop
    // check, so a looping link can be ignored by name.
    if (!walk.matcher.empty() && walk.matcher.excludes(name, is_dir)) continue;
    if (is_dir) {
      const DirId id = dir_id(path);
      // With sub/up linking to the root, the root's id is already in the set when up is reached,
      // so the insert fails and the walk stops instead of recursing forever.
      if (!walk.open_dirs.insert(id).second) {
        throw io_error(std::errc::too_many_symbolic_link_levels,
                       "symbolic link loop in the build context: " + path.string());
      }
      append_context_dir(out, path, name, walk);
      // Closed again, so a sibling link to the same folder can pack it a second time without
      // counting as a loop.
      walk.open_dirs.erase(id);
    } else if (fs::is_regular_file(status) || status_ec) {
      // A dangling link fails here, as any file that cannot be opened.
      out.add_file(path, name);
    }
    // Sockets, pipes and devices have no place in a context.
  }
  if (ec) throw IoError::from(ec);
}

// The parent folder of a path, "." when it has none.
fs::path parent_or_dot(const std::string& path) {
  const fs::path p(path);
  // The parent_path of "/" is "/" itself; without this test, such a Dockerfile path would make the
  // whole file system the context.
  if (path.empty() || p == p.root_path()) return ".";
  return p.parent_path();
}

// Lists and maps travel as JSON text inside one query value: {"a"} becomes ["a"], and an empty map
// becomes {}.
std::string engine_list(const std::vector<std::string>& values) { return nlohmann::json(values).dump(); }
std::string engine_map(const std::map<std::string, std::string>& values) { return nlohmann::json(values).dump(); }

}  // namespace

platform::TemporaryFile archive_build_context(const fs::path& context, const IgnoreMatcher& matcher) {
  std::error_code ec;
  // Link targets are compared in canonical form, so the root must be canonical too, or a context
  // reached through a link would seem to hold none of its own.
  ContextWalk walk{fs::canonical(context, ec), matcher, {}};
  if (ec) throw IoError::from(ec);
  // The walk inserts only the subfolders it enters, so the root goes in here for a link back to it
  // to be caught.
  walk.open_dirs.insert(dir_id(walk.root));
  const fs::path folder = fs::temp_directory_path(ec);
  if (ec) throw IoError::from(ec);
  platform::TemporaryFile file =
      reporting_io_errors([&] { return platform::TemporaryFile::create(folder, "tidewharf-build-context", 0600); });
  // Declared after `file`, so that on an exception the archive is freed while its descriptor is
  // still open.
  ContextArchive out(file.fd());
  append_context_dir(out, walk.root, "", walk);
  out.finish();
  reporting_io_errors([&] { file.finish(); });
  return file;
}

// Parameters are added in a fixed order. Optional ones are left out when unset, while plain texts
// and flags are sent even when empty or false. The version is "1" whatever p.version says.
engine::Target build_options_from_params(const ipc::BuildImageParams& p) {
  engine::Target t("/build");
  t.query("dockerfile", p.dockerfile).query("t", p.t);
  if (p.extrahosts) t.query("extrahosts", *p.extrahosts);
  t.query("remote", p.remote).flag("q", p.q).flag("nocache", p.nocache).query("cachefrom", engine_list(p.cachefrom));
  t.flag("pull", p.pull).flag("rm", p.rm).flag("forcerm", p.forcerm);
  if (p.memory) t.query("memory", std::to_string(*p.memory));
  if (p.memswap) t.query("memswap", std::to_string(*p.memswap));
  if (p.cpushares) t.query("cpushares", std::to_string(*p.cpushares));
  t.query("cpusetcpus", p.cpusetcpus);
  if (p.cpuperiod) t.query("cpuperiod", std::to_string(*p.cpuperiod));
  if (p.cpuquota) t.query("cpuquota", std::to_string(*p.cpuquota));
  t.query("buildargs", engine_map(p.buildargs));
  if (p.shmsize) t.query("shmsize", std::to_string(*p.shmsize));
  t.flag("squash", p.squash).query("labels", engine_map(p.labels)).query("networkmode", p.networkmode);
  t.query("platform", p.platform).query("target", p.target).query("version", "1");
  return t;
}

std::string named_build_context(const ipc::BuildImageParams& params) {
  return params.context_path ? *params.context_path : parent_or_dot(params.dockerfile_path).string();
}

fs::path resolve_build_context(const ipc::BuildImageParams& params) {
  const std::string context = named_build_context(params);
  std::error_code ec;
  const fs::file_status status = fs::status(context, ec);
  // An empty context, as a bare Dockerfile name gives, also ends here.
  if (ec || !fs::exists(status)) throw CoreApiError::other("Context path does not exist: " + context);
  if (!fs::is_directory(status)) return parent_or_dot(context);
  return context;
}

BuildEngineStream::BuildEngineStream(engine::EngineClient client, ipc::BuildImageParams params)
    : client_(std::move(client)), params_(std::move(params)) {}

// Before the first call params_ is set and events_ empty; once streaming, events_ is set. Both are
// empty only after a failed preparation, and then the stream has ended.
boost::asio::awaitable<std::optional<EngineProgressEvent>> BuildEngineStream::next() {
  if (!events_) {
    if (!params_) co_return std::nullopt;  // ended while preparing
    // Taken out before anything below can throw, so that a call after a failure ends the stream
    // instead of packing again.
    ipc::BuildImageParams params = std::move(*params_);
    params_.reset();
    const fs::path context = resolve_build_context(params);
    IgnoreMatcher matcher = dockerignore_matcher(context / ".dockerignore");
    // A CoreApiError keeps its kind; other standard exceptions become Other with their text.
    std::optional<CoreApiError> failure;
    try {
      // Owns its folder and matcher, since archive_build_context only refers to the matcher while
      // it runs.
      auto pack = [context, matcher = std::move(matcher)] { return archive_build_context(context, matcher); };
      auto packed = co_await async::run_blocking(std::move(pack));
      // Held in the member because the request carries just the path, and the file is removed with
      // its owner.
      archive_ = std::move(packed);
    } catch (const CoreApiError& e) {
      failure = e;
    } catch (const std::exception& e) {
      failure = CoreApiError::other(e.what());
    }
    if (failure) throw *failure;
    events_.emplace(client_, engine::EngineRequest{.method = "POST",
                                                   .target = build_options_from_params(params).str(),
                                                   .body_file = archive_.path(),
                                                   .content_type = "application/x-tar",
                                                   .headers = {{"X-Registry-Config", registry_config_header()}}});
  }
  auto event = co_await events_->next();
  co_return event;
}

BuildEngineStream build_engine_stream(engine::EngineClient client, ipc::BuildImageParams params) {
  return BuildEngineStream(std::move(client), std::move(params));
}

}  // namespace tidewharf::core::image
