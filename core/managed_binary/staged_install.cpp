/*
 * Takes a downloaded asset through hash check, unpack, version probe and rename to an installed
 * executable with its record. `install_verified_download` runs these in a fixed order and hands
 * file work to `async::run_blocking`, so the coroutine's own thread does not wait on the disk.
 * Until the rename, a `StagedFile` in the coroutine frame owns the unpacked file, and a throw at
 * an earlier step removes it. `probe_version` runs that staged file, so a tool that does not start
 * or report a version never reaches its final name.
 */
#include "core/managed_binary/staged_install.hpp"

#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include "core/async/blocking.hpp"
#include "core/db/timestamp.hpp"
#include "core/managed_binary/asset.hpp"
#include "core/managed_binary/download_file.hpp"
#include "core/managed_binary/release.hpp"
#include "core/managed_binary/unpack.hpp"
#include "platform/atomic_file.hpp"
#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::managed_binary {
namespace {

namespace asio = boost::asio;

// `first` is shared by both calls from `probe_text`, so the break between the two outputs is added
// only when a line came before. A final "\n" ends its line and does not open an empty one:
// "a\nb\n" gives two lines, while "a\n\nb" keeps its empty middle line.
void append_probe_lines(std::string& text, bool& first, std::string_view output) {
  if (output.empty()) return;
  std::string_view rest = output;
  while (true) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first) text.push_back('\n');
    text.append(line);
    first = false;
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
    if (rest.empty()) break;
  }
}

ManagedBinaryError io_failure(const std::error_code& ec) { return ManagedBinaryError(error::IoError::from(ec)); }

// Removes the staged file unless it was renamed into place.
struct StagedFile {
  std::filesystem::path path;
  bool placed = false;
  ~StagedFile() {
    if (placed) return;
    // The error_code overload keeps the destructor from throwing while another exception may be on
    // its way out.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

}  // namespace

// An exact text comparison, so both hashes must come in the same letter case and form.
void verify_download_checksum(std::string_view asset_name, std::string_view expected, std::string_view actual) {
  if (expected == actual) return;
  throw ManagedBinaryError(ChecksumMismatch{std::string(asset_name), std::string(expected), std::string(actual)});
}

void require_plain_asset_name(std::string_view repo, std::string_view tag, std::string_view asset_name) {
  // A "/" would lead into another folder, "." and ".." name folders themselves, and a NUL would
  // end the name early in system calls.
  const bool plain = !asset_name.empty() && asset_name != "." && asset_name != ".." &&
                     asset_name.find('/') == std::string_view::npos &&
                     asset_name.find('\0') == std::string_view::npos;
  if (!plain) throw ManagedBinaryError(ReleaseAssetNotFound{std::string(repo), std::string(tag), std::string(asset_name)});
}

std::string probe_text(std::string_view out, std::string_view err) {
  std::string text;
  bool first = true;
  append_probe_lines(text, first, out);
  append_probe_lines(text, first, err);
  return text;
}

// The parameters are references, so the caller must keep them alive until the await ends. The file
// that runs and the path an error names differ on purpose: the staged name is gone by the time
// anyone reads the message.
asio::awaitable<std::string> probe_version(const std::filesystem::path& executable,
                                           const std::filesystem::path& reported_path,
                                           const StagedInstallTarget& target) {
  platform::ChildCommand command;
  command.program = executable.string();
  command.args = target.version_args;
  platform::CapturedRun run;
  try {
    run = co_await platform::run_captured(std::move(command));
  } catch (const std::system_error& e) {
    throw ManagedBinaryError(error::IoError::from(e));
  }
  // Checked before parsing, so output from a failed run is never taken for a version.
  if (run.exit_code != 0) throw ManagedBinaryError(BinaryNotExecutable{reported_path});
  auto parsed = target.version_parser(probe_text(platform::utf8_lossy(run.out), platform::utf8_lossy(run.err)));
  if (auto* failed = std::get_if<VersionParseFailed>(&parsed)) throw ManagedBinaryError(std::move(*failed));
  co_return std::get<std::string>(std::move(parsed));
}

// `target` is held by reference across every await and must outlive the whole run; the other
// arguments are copied or moved into the coroutine.
asio::awaitable<InstalledTool> install_verified_download(const StagedInstallTarget& target, std::string asset_name,
                                                         std::filesystem::path downloaded, std::string expected,
                                                         std::string actual, InstallStepReport on_extracting,
                                                         InstallStepReport on_installing) {
  // Nothing of the download is unpacked, let alone made executable, before
  // its hash matched.
  verify_download_checksum(asset_name, expected, actual);
  co_await on_extracting();
  const auto executable = binary_path_in(target.install_dir, target.name);
  // Placed in the install folder itself so that the later rename stays within one file system. The
  // unique name keeps parallel runs off each other's file.
  StagedFile staged{unique_file_beside(target.install_dir, target.name, ".staged")};
  const auto staged_path = staged.path;
  const std::string entry = target.name;
  // Named before the co_await: GCC 12 destroys a temporary lambda of a
  // co_await expression twice (its captured paths freed twice).
  auto blocking_work = [asset_name, downloaded, entry, staged_path] {
    unpack_tool_asset(asset_name, downloaded, entry, staged_path);
    // The probe below executes this file, so the mode must be set first. chmod sets exactly 0755,
    // whatever the umask is.
    if (::chmod(staged_path.c_str(), 0755) != 0) throw io_failure(std::error_code(errno, std::generic_category()));
    return true;
  };
  co_await async::run_blocking(std::move(blocking_work));
  co_await on_installing();
  std::string version = co_await probe_version(staged_path, executable, target);
  const std::filesystem::path record = target.install_dir / "version.json";
  const std::string record_text = serialize_version_info(version, std::chrono::system_clock::now());
  // `staged` is captured by reference because `placed` has to be set on the object whose
  // destructor reads it. It lives in the coroutine frame, so this work must end before the frame
  // does.
  auto blocking_work2 = [&staged, executable, record, record_text] {
    std::error_code ec;
    std::filesystem::rename(staged.path, executable, ec);
    if (ec) throw io_failure(ec);
    // Set right after the rename, when the staged name no longer belongs to this run and the
    // destructor has nothing to remove.
    staged.placed = true;
    try {
      platform::write_file_atomic(record, record_text);
    } catch (const std::filesystem::filesystem_error& e) {
      throw io_failure(e.code());
    }
    return true;
  };
  co_await async::run_blocking(std::move(blocking_work2));
  co_return InstalledTool{std::move(version), executable};
}

}  // namespace tidewharf::core::managed_binary
