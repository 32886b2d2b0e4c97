#include "core/tunnel/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/engine_cache/engine_cache.hpp"
#include "core/error/core_api_error.hpp"
#include "core/managed_binary/status.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"
#include "platform/unicode_space.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::json {
TIDEWHARF_CORE_TUNNEL_STORE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}

namespace tidewharf::core::tunnel {

namespace detail {
void (*before_store_rename_hook)(const std::filesystem::path& store_path) = nullptr;
}  // namespace detail

namespace {

namespace fs = std::filesystem;
using error::CoreApiError;

CoreApiError io_error(std::error_code code) { return CoreApiError(error::IoError::from(code)); }
CoreApiError errno_error() { return io_error(std::error_code(errno, std::generic_category())); }

// The whole text into the file, flushed to disk before it is closed.
void write_flushed(const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw errno_error();
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const CoreApiError failure = errno_error();
      ::close(fd);
      throw failure;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) throw errno_error();
}

}  // namespace

PersistedTunnelEntry stored_entry_from_raw(RawTunnelStoreEntry raw) {
  std::string host_id = "LOCALHOST";
  if (raw.host_id) {
    host_id = std::move(*raw.host_id);
  } else if (raw.docker_client) {
    host_id = engine_cache::client_key(*raw.docker_client);
  }
  return PersistedTunnelEntry{.host_id = std::move(host_id),
                              .container_id = std::move(raw.container_id),
                              .container_name = std::move(raw.container_name),
                              .host_ip = std::move(raw.host_ip),
                              .host_port = raw.host_port,
                              .container_port = raw.container_port,
                              .url = std::move(raw.url),
                              .pid = raw.pid,
                              .cloudflared_path = std::move(raw.cloudflared_path),
                              .created_at = raw.created_at.value_or("")};
}

fs::path temp_store_path(const fs::path& store_path) {
  std::string name = ".";
  name += platform::utf8_lossy(store_path.filename().string());
  name += ".tmp";
  return store_path.parent_path() / name;
}

void write_tunnel_store(const fs::path& store_path, const std::vector<PersistedTunnelEntry>& records) {
  std::error_code ec;
  if (records.empty()) {
    if (fs::symlink_status(store_path, ec).type() == fs::file_type::not_found || ec) return;
    if (!fs::remove(store_path, ec) && ec) throw io_error(ec);
    return;
  }
  if (store_path.has_parent_path()) {
    fs::create_directories(store_path.parent_path(), ec);
    if (ec) throw io_error(ec);
  }
  std::string text;
  try {
    text = serialize_tunnel_store_entries(records);
  } catch (const json::Error& e) {
    throw CoreApiError::other(std::string("write tunnel persistence: ") + e.what());
  }
  const fs::path temporary = temp_store_path(store_path);
  write_flushed(temporary, text);
  if (detail::before_store_rename_hook) detail::before_store_rename_hook(store_path);
  // The rename replaces the old file in one step: at no moment is there no
  // store file, so a crash here never loses the live tunnels.
  if (std::rename(temporary.c_str(), store_path.c_str()) != 0) throw errno_error();
}

std::vector<PersistedTunnelEntry> load_persisted_entries(const fs::path& store_path) {
  if (!managed_binary::metadata_readable(store_path)) return {};
  std::ifstream in(store_path, std::ios::binary);
  if (!in) throw errno_error();
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw errno_error();
  if (!platform::valid_utf8(text)) {
    throw io_error(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  if (platform::trim_unicode_space(text).empty()) return {};
  std::vector<RawTunnelStoreEntry> raw;
  try {
    raw = json::read_text<std::vector<RawTunnelStoreEntry>>(text);
  } catch (const json::Error& e) {
    throw CoreApiError::other(std::string("read tunnel persistence: ") + e.what());
  }
  std::vector<PersistedTunnelEntry> records;
  records.reserve(raw.size());
  for (RawTunnelStoreEntry& entry : raw) records.push_back(stored_entry_from_raw(std::move(entry)));
  return records;
}

}  // namespace tidewharf::core::tunnel
