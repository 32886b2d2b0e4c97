#pragma once

// Pinning a saved SSH host's key: a preview connects without trusting any
// key and reports the one the server presents; a trust stores the pair the
// user accepted as the host's pin.

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "ipc_types/host.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace SQLite {
class Database;
}

namespace tidewharf::gui::commands::host_key_commands {

struct HostKeyPreview {
  std::string host_id;
  std::string algorithm;
  std::string fingerprint;
};

// The saved SSH host's address and port, with an empty password and no
// connection id: the preview never authenticates. Throws CommandError
// Other.
ipc::RemoteClientConfig build_preview_client_config(const std::filesystem::path& data_dir, SQLite::Database& db,
                                                    const std::string& host_id);

// Throws CommandError Other with the texts of the preview's failures.
boost::asio::awaitable<HostKeyPreview> preview_ssh_host_key(const CommandContext& ctx, std::string host_id);
// Pins the key for the saved host; when that changed its pin, then stops
// the host's forwards, whose sessions the earlier pin admitted.
boost::asio::awaitable<void> trust_ssh_host_key(const CommandContext& ctx, std::string host_id, std::string algorithm,
                                                std::string fingerprint);

}  // namespace tidewharf::gui::commands::host_key_commands

namespace tidewharf::gui::commands::host_key_wrappers {

boost::asio::awaitable<std::string> preview_ssh_host_key(const CommandContext& ctx, Invocation& invocation);
boost::asio::awaitable<std::string> trust_ssh_host_key(const CommandContext& ctx, Invocation& invocation);

}  // namespace tidewharf::gui::commands::host_key_wrappers

namespace tidewharf::json {

namespace gui_host_key = gui::commands::host_key_commands;

template <>
inline constexpr auto record<gui_host_key::HostKeyPreview> = record_def<gui_host_key::HostKeyPreview>(
    "HostKeyPreview", field("hostId", &gui_host_key::HostKeyPreview::host_id),
    field("algorithm", &gui_host_key::HostKeyPreview::algorithm),
    field("fingerprint", &gui_host_key::HostKeyPreview::fingerprint));

// Compiled once, in host_key.cpp.
#define TIDEWHARF_GUI_HOST_KEY_RECORDS(X) X(gui_host_key::HostKeyPreview)
TIDEWHARF_GUI_HOST_KEY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
