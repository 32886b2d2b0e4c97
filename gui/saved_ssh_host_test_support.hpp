#pragma once

// A saved SSH host on one of the test sshd's loopback ports, stored in the
// desktop's database as the daemon's host_create would store it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <SQLiteCpp/Database.h>

#include "core/db/gui_database.hpp"
#include "core/host_crud/host_crud.hpp"
#include "ipc_types/host.hpp"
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

}  // namespace tidewharf::gui::test_support
