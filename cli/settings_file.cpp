/*
 * Loads and saves the sticky settings as one JSON file in the user's data folder. Both directions
 * find the folder first, then convert between the record and its text. Failures from the platform
 * and JSON layers are rethrown as CliError, the one type callers need to catch.
 */
#include "cli/settings_file.hpp"

#include <cstdlib>
#include <system_error>

#include "cli/cli_error.hpp"
#include "cli/file_bytes.hpp"
#include "json/writer.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"

namespace tidewharf::cli {

namespace fs = std::filesystem;

fs::path cli_data_dir() {
  if (auto dir = platform::user_data_dir()) return *dir;
  throw CliError::io("data_dir missing");
}

std::string cli_config_text(const CliConfig& config) { return json::write_pretty(json::to_ordered(config)); }

CliConfig parse_cli_config(std::string_view text) {
  try {
    return json::read_text<CliConfig>(text);
  } catch (const json::Error& e) {
    throw CliError::json(e.what());
  }
}

CliConfig load_cli_config() {
  const auto path = cli_data_dir() / kCliConfigFileName;
  std::error_code ec;
  const auto status = fs::status(path, ec);
  // A directory at this path passes the check and fails in the read below, as io_error.
  if (ec || !fs::exists(status)) return {};
  std::string content;
  try {
    content = read_file_bytes(path);
  } catch (const std::system_error& e) {
    throw CliError::io(e.what());
  }
  return parse_cli_config(content);
}

void save_cli_config(const CliConfig& config) {
  const auto dir = cli_data_dir();
  try {
    // The folder must exist first, since the atomic write puts its temporary file there.
    platform::ensure_private_dir(dir);
    platform::write_file_atomic(dir / kCliConfigFileName, cli_config_text(config));
  } catch (const fs::filesystem_error& e) {
    throw CliError::io(e.what());
  }
}

}  // namespace tidewharf::cli

namespace tidewharf::json {

TIDEWHARF_CLI_SETTINGS_FILE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
