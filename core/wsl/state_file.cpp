/*
 * Keeps one small JSON record on disk: reading loads the whole file before parsing it, writing
 * replaces the file in one step, and removing tolerates its absence. File system and parse
 * failures are turned into CoreApiError, so callers handle a single error type for them. No state
 * is held between calls; the data folder passed in decides which file is meant.
 */
#include "core/wsl/state_file.hpp"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/db/timestamp.hpp"
#include "core/error/core_api_error.hpp"
#include "json/error.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_WSL_STATE_FILE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::wsl {

using error::CoreApiError;

namespace {

CoreApiError io_failure(const std::error_code& code, const std::string& what) {
  return CoreApiError(error::IoError{code, what + ": " + code.message()});
}

}  // namespace

std::filesystem::path wsl_state_file_path(const std::filesystem::path& data_dir) {
  return data_dir / "wsl-state.json";
}

std::optional<WslStateFile> read_wsl_state_file(const std::filesystem::path& data_dir) {
  const auto path = wsl_state_file_path(data_dir);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A file that disappears after this check makes the open below fail, which is thrown as an Io
  // error and not returned as none.
  if (ec || !std::filesystem::exists(status)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) throw io_failure(std::error_code(errno, std::generic_category()), "open " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file sets the fail bit on text, not on in, so it passes this check and reaches the
  // parser as empty text.
  if (in.bad()) throw io_failure(std::make_error_code(std::errc::io_error), "read " + path.string());
  try {
    return json::read_text<WslStateFile>(text.str());
  } catch (const json::Error& e) {
    throw CoreApiError::other(std::string("parse WSL state: ") + e.what());
  }
}

void write_wsl_state_file(const std::filesystem::path& data_dir, std::uint16_t port, const std::string& state,
                          std::uint32_t restart_count) {
  // Aggregate initialization goes by position, so these values must keep the order of the struct's
  // fields.
  const WslStateFile file{port, state,
                          db::format_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now())),
                          restart_count};
  try {
    std::filesystem::create_directories(data_dir);
    platform::write_file_atomic(wsl_state_file_path(data_dir), json::write_pretty(json::to_ordered(file)));
  } catch (const std::filesystem::filesystem_error& e) {
    // The original error code is carried over, so a caller can still tell a full disk from a
    // denied access.
    throw CoreApiError(error::IoError{e.code(), e.what()});
  }
}

void remove_wsl_state_file(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::remove(wsl_state_file_path(data_dir), ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw io_failure(ec, "remove " + wsl_state_file_path(data_dir).string());
  }
}

}  // namespace tidewharf::core::wsl
