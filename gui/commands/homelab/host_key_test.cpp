/*
 * Runs the preview and trust commands by name through the command runtime against a migrated
 * temporary database. Hosts are stored with save() and failures are read with refusal(), which
 * also checks the error's type. The previews stay on the loopback address and end in refusals, so
 * the config a preview would use is checked by calling its builder directly. The trust test reads
 * the stored pin back from the table, because the command itself answers with null.
 */
#include "gui/commands/homelab/host_key.hpp"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/host_crud/host_crud.hpp"
#include "gui/state/app_state.hpp"
#include "testing/command_runtime.hpp"
#include "testing/paths.hpp"
#include "testing/private_sshd.hpp"

namespace tidewharf::gui::commands::host_key_commands {
namespace {

using nlohmann::json;

class HostKeyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before save(), which inserts into the migrated tables.
    core::db::run_db_migrations(dir_ / "tidewharf.db");
    runtime_.ctx.app = std::make_shared<testing::RecordingAppHandle>(dir_.path(), std::nullopt);
  }

  // The label is derived from the port, so 2375 gives "h2375". Returns the id under which the host
  // was stored, which the commands take as hostId.
  std::string save(ipc::HostConnectionType type, std::uint16_t port, std::optional<std::string> socket = {}) {
    SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
    ipc::CreateHostParams params;
    params.label = "h" + std::to_string(port);
    params.icon = "server";
    params.connection_type = type;
    params.address = "127.0.0.1";
    params.port = port;
    // SSH hosts get a real stored password, so the preview test can show that it is not carried
    // into the config.
    if (type == ipc::HostConnectionType::Ssh) {
      params.username = "admin";
      params.auth_type = ipc::HostAuthType::Password;
      params.credential = "secret";
    }
    params.socket_path = std::move(socket);
    return core::host_crud::insert_host(db, nullptr, params).id;
  }

  // Suits failures of the command itself, which are objects with type and message. A refused
  // argument has no such object and is tested through call() instead.
  std::string refusal(const std::string& command, const json& args) {
    const testing::CommandAnswer answer = runtime_.call(command, args);
    EXPECT_FALSE(answer.resolved) << answer.text;
    const json error = json::parse(answer.text);
    EXPECT_EQ(error["type"], "Other") << answer.text;
    return error["message"];
  }

  testing::TempDir dir_{"tw-hostkey"};
  testing::CommandRuntime runtime_;
};

TEST_F(HostKeyCommands, PreviewTakesOnlySavedSshHostsAndSendsNoCredential) {
  // A TCP host is remote as well, yet gets the same refusal as LOCALHOST because the preview needs
  // an SSH target.
  const std::string tcp = save(ipc::HostConnectionType::Tcp, 2375);
  EXPECT_EQ(refusal("preview_ssh_host_key", {{"hostId", "LOCALHOST"}}), "SSH host key preview requires a remote host");
  EXPECT_EQ(refusal("preview_ssh_host_key", {{"hostId", tcp}}), "SSH host key preview requires a remote host");
  EXPECT_EQ(refusal("preview_ssh_host_key", {{"hostId", "nope"}}),
            "db: remote host nope not found or missing credentials");

  // A refused port fails at once with the SSH error's text.
  const std::string closed = save(ipc::HostConnectionType::Ssh, 1);
  // rfind from position 0 tests for a prefix; the rest of the text depends on the system.
  EXPECT_EQ(refusal("preview_ssh_host_key", {{"hostId", closed}}).rfind("SSH error: ", 0), 0u);

  // A server that never speaks runs out of the (shortened) connect bound.
  testing::SilentListener silent;
  state::ForwardSettings settings;
  settings.connect = std::chrono::milliseconds(500);
  // The settings are held as const, so a changed copy replaces the whole object. It must be in
  // place before the call, as the preview reads the bound when it runs.
  runtime_.ctx.state.forward_settings = std::make_shared<const state::ForwardSettings>(settings);
  const std::string quiet = save(ipc::HostConnectionType::Ssh, silent.port());
  EXPECT_EQ(refusal("preview_ssh_host_key", {{"hostId", quiet}}), "SSH connection timeout");

  // The preview's record: the address and port, no credential, the path
  // settled.
  SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
  const std::string blank = save(ipc::HostConnectionType::Ssh, 22, "   ");
  const ipc::RemoteClientConfig config = build_preview_client_config(dir_.path(), db, blank);
  // The host was saved with the password "secret", so an empty value shows that the stored one was
  // not copied.
  EXPECT_EQ(config.auth.secret(), "");
  EXPECT_EQ(config.socket_path, "/var/run/docker.sock");
  // A path of three blanks counts as absent: the default is filled in and not marked as the user's
  // choice.
  EXPECT_FALSE(config.socket_path_explicit);
  EXPECT_FALSE(config.connection_id);
  // Surrounding blanks are trimmed, and the path that remains still counts as explicit.
  const std::string named = save(ipc::HostConnectionType::Ssh, 23, " /run/x.sock ");
  const ipc::RemoteClientConfig named_config = build_preview_client_config(dir_.path(), db, named);
  EXPECT_EQ(named_config.socket_path, "/run/x.sock");
  EXPECT_TRUE(named_config.socket_path_explicit);
}

TEST_F(HostKeyCommands, TrustChecksThePairAndStoresItAsGiven) {
  const std::string host = save(ipc::HostConnectionType::Ssh, 22);
  const std::string tcp = save(ipc::HostConnectionType::Tcp, 2375);
  struct Case {
    std::string algorithm, fingerprint, message;
  };
  const std::string bad = "SSH host key fingerprint must use SHA256 format";
  // The first case breaks both halves and expects the algorithm's message, which fixes the order
  // of the checks. The others cover an empty hash, a lower-case prefix, and blanks before, inside
  // and after the value, including the no-break space U+00A0 and the ideographic space U+3000.
  const Case cases[] = {
      {" \t", "bad", "SSH host key algorithm is required"},
      {"ssh-ed25519", "SHA256:", bad},
      {"ssh-ed25519", "sha256:abc", bad},
      {"ssh-ed25519", " SHA256:abc", bad},
      {"ssh-ed25519", "SHA256:ab c", bad},
      {"ssh-ed25519", "SHA256:abc\n", bad},
      {"ssh-ed25519", "SHA256:abc\u00a0", bad},
      {"ssh-ed25519", "SHA256:abc\u3000", bad},
  };
  // The host exists, so each refusal comes from the pair and not from the lookup.
  for (const Case& c : cases) {
    EXPECT_EQ(refusal("trust_ssh_host_key", {{"hostId", host}, {"algorithm", c.algorithm}, {"fingerprint", c.fingerprint}}),
              c.message)
        << c.fingerprint;
  }
  // A well-formed pair passes the checks, so the unknown id fails later, when the pin is stored.
  EXPECT_EQ(refusal("trust_ssh_host_key", {{"hostId", "nope"}, {"algorithm", "ssh-rsa"}, {"fingerprint", "SHA256:x"}}),
            "Failed to trust SSH host key: Query returned no rows");
  // Stored as received, blanks included; a TCP host takes a pin too.
  for (const std::string& id : {host, tcp}) {
    EXPECT_EQ(runtime_.resolved_text("trust_ssh_host_key",
                                     {{"hostId", id}, {"algorithm", " ssh-rsa "}, {"fingerprint", "SHA256:abc"}}),
              "null");
  }
  SQLite::Database db = core::db::connect_gui_database(dir_ / "tidewharf.db");
  SQLite::Statement q(db, "SELECT host_key_algorithm, host_key_fingerprint FROM ssh_connections WHERE id = ?1");
  q.bind(1, host);
  // Fatal, because the columns below can't be read without a row.
  ASSERT_TRUE(q.executeStep());
  // The blanks around the algorithm survive: the check refuses a blank one but doesn't trim.
  EXPECT_EQ(q.getColumn(0).getString(), " ssh-rsa ");
  EXPECT_EQ(q.getColumn(1).getString(), "SHA256:abc");
  // Arguments of the wrong type are the shell's refusal.
  const testing::CommandAnswer wrong = runtime_.call("trust_ssh_host_key", {{"hostId", 3}});
  EXPECT_FALSE(wrong.resolved);
}

}  // namespace
}  // namespace tidewharf::gui::commands::host_key_commands
