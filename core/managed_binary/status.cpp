/*
 * Works on a tool's install folder through the file system alone. read_managed_binary_status asks
 * metadata_readable about the executable first and turns to the JSON record afterwards, while
 * remove_managed_binary_dir checks the folder before deleting it.
 */
#include "core/managed_binary/status.hpp"

#include <fstream>
#include <iterator>

#include "core/managed_binary/error.hpp"
#include "json/error.hpp"
#include "platform/logging.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_MANAGED_BINARY_STATUS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::managed_binary {

bool metadata_readable(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // The status call follows links, so a link whose target is gone counts as absent.
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

ManagedBinaryStatus read_managed_binary_status(const std::filesystem::path& install_dir,
                                               const std::string& executable_name) {
  ManagedBinaryStatus status;
  status.path = install_dir / executable_name;
  status.installed = metadata_readable(status.path);
  // With no executable the record is not opened, so a leftover version.json gives no version.
  if (!status.installed) return status;
  std::ifstream in(install_dir / "version.json", std::ios::binary);
  if (!in) return status;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    status.version = json::read_text<VersionInfo>(text).version;
  } catch (const json::Error& e) {
    // A broken record only leaves the version open: the tool is still there.
    platform::module_logger("tidewharf_core::managed_binary")->debug("unreadable install record: {}", e.what());
    status.version.reset();
  }
  return status;
}

void remove_managed_binary_dir(const std::filesystem::path& install_dir) {
  std::error_code ec;
  (void)std::filesystem::symlink_status(install_dir, ec);
  if (ec) return;
  // If install_dir is itself a symbolic link, remove_all deletes the link and leaves its target
  // alone.
  std::filesystem::remove_all(install_dir, ec);
  if (ec) throw ManagedBinaryError(error::IoError::from(ec));
}

}  // namespace tidewharf::core::managed_binary
