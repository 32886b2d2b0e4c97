#include "forward/socket_discovery.hpp"

#include <gtest/gtest.h>

#include <map>

#include "testing/private_sshd.hpp"
#include "testing/test_sshd.hpp"

namespace tidewharf::forward {
namespace {

// A shell answering from a table; a command missing from it fails as a
// missing path does. Records what ran.
class ScriptedShell final : public RemoteShell {
 public:
  std::map<std::string, std::string> outputs;
  std::map<std::string, std::string> failures;
  std::vector<std::string> ran;

  std::string run_command(const std::string& command) override {
    ran.push_back(command);
    if (auto it = failures.find(command); it != failures.end()) throw SshSessionError(it->second);
    if (auto it = outputs.find(command); it != outputs.end()) return it->second;
    throw SshSessionError("remote command `" + command + "` exited with status 1");
  }
};

std::string test_of(const std::string& path) { return "test -S " + shell_single_quote(path); }

ipc::RemoteClientConfig host(ipc::RuntimePreference preference, std::string path = "/var/run/docker.sock",
                             bool explicit_path = false) {
  ipc::RemoteClientConfig config;
  config.username = "root";
  config.address = "10.0.0.5";
  config.port = 22;
  config.socket_path = std::move(path);
  config.socket_path_explicit = explicit_path;
  config.runtime_preference = preference;
  return config;
}

std::string resolve(ScriptedShell& shell, const ipc::RemoteClientConfig& config,
                    PreferenceSpelling spelling = PreferenceSpelling::Capitalized) {
  try {
    return resolve_remote_socket(shell, config, spelling);
  } catch (const SshSessionError& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(SocketDiscovery, Quoting) {
  EXPECT_EQ(shell_single_quote("/tmp/it's.sock"), "'/tmp/it'\"'\"'s.sock'");
  EXPECT_EQ(shell_single_quote(""), "''");
  EXPECT_EQ(std::string(kRuntimeDirProbe).size(), 30u);
}

TEST(SocketDiscovery, Candidates) {
  using P = ipc::RuntimePreference;
  using V = std::vector<std::string>;
  EXPECT_EQ(remote_socket_candidates(P::Docker, "/run/user/1", "1"), V{"/var/run/docker.sock"});
  EXPECT_EQ(remote_socket_candidates(P::Auto, "/run/user/1000/", std::nullopt),
            (V{"/var/run/docker.sock", "/run/user/1000/podman/podman.sock", "/run/podman/podman.sock"}));
  EXPECT_EQ(remote_socket_candidates(P::Podman, " ", "1001\n"),
            (V{"/run/user/1001/podman/podman.sock", "/run/podman/podman.sock"}));
  EXPECT_EQ(remote_socket_candidates(P::Podman, std::nullopt, std::nullopt), V{"/run/podman/podman.sock"});
  EXPECT_EQ(remote_socket_candidates(P::Podman, "/", std::nullopt),
            (V{"/podman/podman.sock", "/run/podman/podman.sock"}));
}

TEST(SocketDiscovery, ScriptedHosts) {
  using P = ipc::RuntimePreference;
  {  // a named socket is only tested, trimmed
    ScriptedShell shell;
    shell.outputs[test_of("/srv/docker.sock")] = "";
    EXPECT_EQ(resolve(shell, host(P::Auto, "  /srv/docker.sock ", true)), "/srv/docker.sock");
    EXPECT_EQ(shell.ran, std::vector<std::string>{test_of("/srv/docker.sock")});
  }
  {  // a missing named socket fails with its test, no candidate tried
    ScriptedShell shell;
    shell.outputs[test_of("/var/run/docker.sock")] = "";
    EXPECT_EQ(resolve(shell, host(P::Auto, "/run/user/1000/docker.sock", true)),
              "error: remote command `test -S '/run/user/1000/docker.sock'` exited with status 1");
    EXPECT_EQ(shell.ran.size(), 1u);
  }
  {  // docker runs no probe
    ScriptedShell shell;
    EXPECT_EQ(resolve(shell, host(P::Docker)), "error: failed to resolve remote socket for root@10.0.0.5:22 using Docker");
    EXPECT_EQ(shell.ran, std::vector<std::string>{test_of("/var/run/docker.sock")});
  }
  {  // auto with a runtime folder: no id probe; the system socket wins
    ScriptedShell shell;
    shell.outputs[kRuntimeDirProbe] = "/run/user/1000/";
    shell.outputs[test_of("/var/run/docker.sock")] = "";
    shell.outputs[test_of("/run/user/1000/podman/podman.sock")] = "";
    EXPECT_EQ(resolve(shell, host(P::Auto)), "/var/run/docker.sock");
    EXPECT_EQ(shell.ran, (std::vector<std::string>{kRuntimeDirProbe, test_of("/var/run/docker.sock")}));
  }
  {  // podman from the user id
    ScriptedShell shell;
    shell.outputs[kRuntimeDirProbe] = "";
    shell.outputs[kUserIdProbe] = "1001\n";
    shell.outputs[test_of("/run/user/1001/podman/podman.sock")] = "";
    EXPECT_EQ(resolve(shell, host(P::Podman)), "/run/user/1001/podman/podman.sock");
  }
  {  // a failing id probe is no failure
    ScriptedShell shell;
    shell.outputs[kRuntimeDirProbe] = "";
    shell.failures[kUserIdProbe] = "boom";
    EXPECT_EQ(resolve(shell, host(P::Auto)), "error: failed to resolve remote socket for root@10.0.0.5:22 using Auto");
    EXPECT_EQ(shell.ran, (std::vector<std::string>{kRuntimeDirProbe, kUserIdProbe, test_of("/var/run/docker.sock"),
                                                   test_of("/run/podman/podman.sock")}));
  }
  {  // a failing runtime folder probe ends the discovery; the daemon's spelling
    ScriptedShell shell;
    shell.failures[kRuntimeDirProbe] = "probe failed";
    EXPECT_EQ(resolve(shell, host(P::Podman), PreferenceSpelling::Lowercase), "error: probe failed");
    EXPECT_EQ(shell.ran.size(), 1u);
    shell.failures.clear();
    shell.outputs[kRuntimeDirProbe] = "";
    shell.outputs[kUserIdProbe] = "";
    EXPECT_EQ(resolve(shell, host(P::Podman), PreferenceSpelling::Lowercase),
              "error: failed to resolve remote socket for root@10.0.0.5:22 using podman");
  }
}

TEST(SocketDiscovery, RealHost) {
  TIDEWHARF_REQUIRE_SSHD(sshd);
  // The runtime folder sshd hands the session holds a Podman socket link.
  const std::string runtime_dir = sshd.dir.string() + "/xdg";
  std::filesystem::create_directories(runtime_dir + "/podman");
  std::error_code ignored;
  std::filesystem::remove(runtime_dir + "/podman/podman.sock", ignored);
  std::filesystem::create_symlink(sshd.remote_socket, runtime_dir + "/podman/podman.sock");
  testing::PrivateSshd server(sshd, {"host_ed25519"}, {"SetEnv XDG_RUNTIME_DIR=" + runtime_dir});

  ipc::RemoteClientConfig config;
  config.username = sshd.user;
  config.address = "127.0.0.1";
  config.port = server.port();
  config.auth = ipc::Authentication::password(sshd.password());
  config.runtime_preference = ipc::RuntimePreference::Podman;
  const auto [algorithm, fingerprint] = sshd.host_key("host_ed25519");
  const SshSession session = connect_ssh_session(HostKey{algorithm, fingerprint}, config, "resolving remote socket");
  SessionShell shell(session);
  EXPECT_EQ(resolve_remote_socket(shell, config), runtime_dir + "/podman/podman.sock");

  config.socket_path = sshd.remote_socket;
  config.socket_path_explicit = true;
  EXPECT_EQ(resolve_remote_socket(shell, config), sshd.remote_socket);
  config.socket_path = sshd.remote_socket + ".gone";
  EXPECT_THROW(resolve_remote_socket(shell, config), SshSessionError);
}

}  // namespace
}  // namespace tidewharf::forward
