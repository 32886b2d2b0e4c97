#pragma once

// A saved SSH host on one of the test sshd's loopback ports, stored in the
// desktop's database as the daemon's host_create would store it, and the
// socket_forward client that connects the desktop to it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/host_crud/host_crud.hpp"
#include "ipc_types/host.hpp"
#include "platform/base64.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::gui::test_support {

// Password login as the fixture's user, pinned to `pin`; no socket path and
// no runtime preference unless the caller sets them.
inline ::tidewharf::ipc::HostFields saved_ssh_host_fields(const testing::TestSshd& sshd, std::uint16_t port,
                                                         const std::pair<std::string, std::string>& pin) {
  ::tidewharf::ipc::HostFields fields;
  fields.label = "far";
  fields.icon = "server";
  fields.address = "127.0.0.1";
  fields.port = port;
  fields.username = sshd.user;
  fields.auth_type = ::tidewharf::ipc::HostAuthType::Password;
  fields.credential = sshd.password();
  fields.host_key_algorithm = pin.first;
  fields.host_key_fingerprint = pin.second;
  return fields;
}

// Stores the host in the data folder's database; its id.
inline std::string save_ssh_host(const std::filesystem::path& data_dir, const ::tidewharf::ipc::HostFields& fields) {
  SQLite::Database db = core::db::connect_gui_database(data_dir / "tidewharf.db");
  ::tidewharf::ipc::CreateHostParams params;
  static_cast<::tidewharf::ipc::HostFields&>(params) = fields;
  return core::host_crud::insert_host(db, nullptr, params).id;
}

// The socket_forward client of saved host `host_id` on the test sshd's
// `port`: a password login as the fixture's user, the engine at
// `socket_path` there.
inline nlohmann::json remote_forward_client(const testing::TestSshd& sshd, std::uint16_t port,
                                            const std::string& host_id, const std::string& socket_path) {
  return {{"type", "remote"},
          {"data",
           {{"username", sshd.user},
            {"address", "127.0.0.1"},
            {"port", port},
            {"auth", {{"password", platform::encode_base64(sshd.password())}}},
            {"socketPath", socket_path},
            {"socketPathExplicit", true},
            {"connectionId", host_id}}}};
}

// The fixture's sshd saved in the data folder's database (made if need be),
// pinned to its ed25519 key, with its engine at `socket_path`: the
// socket_forward client that makes it the desktop's current connection.
inline nlohmann::json saved_test_sshd_client(const testing::TestSshd& sshd, const std::filesystem::path& data_dir,
                                             const std::string& socket_path) {
  core::db::run_db_migrations(data_dir / "tidewharf.db");
  ::tidewharf::ipc::HostFields fields = saved_ssh_host_fields(sshd, sshd.port, sshd.host_key("host_ed25519"));
  fields.socket_path = socket_path;
  return remote_forward_client(sshd, sshd.port, save_ssh_host(data_dir, fields), socket_path);
}

}  // namespace tidewharf::gui::test_support
