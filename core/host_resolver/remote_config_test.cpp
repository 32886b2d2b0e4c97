/*
 * Checks how a saved host row becomes SSH connection settings. A helper builds one fully filled
 * row, and the tests vary its auth type, credential or socket path before passing it to
 * build_remote_client_config. The first test covers both credential kinds and the fallback socket
 * path; the second compares exact error texts and looks for leaked secret text.
 */
#include "core/host_resolver/remote_config.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::host_resolver {
namespace {

// The socket path is padded with spaces, so the explicit-path expectation also proves trimming.
RemoteTarget target(std::string auth_type, std::string credential) {
  RemoteTarget t{"h1", "Host one", {}};
  t.row.username = "admin";
  t.row.address = "10.0.0.9";
  t.row.port = 2222;
  t.row.auth_type = std::move(auth_type);
  t.row.credential = std::move(credential);
  t.row.socket_path = "  /run/user/1000/podman/podman.sock ";
  t.row.runtime_preference = ipc::RuntimePreference::Podman;
  return t;
}

TEST(RemoteClientConfigOfSavedHost, DecodesTheCredentialByAuthType) {
  const auto password = build_remote_client_config(target("password", "aHVudGVyMg=="));
  EXPECT_EQ(password.auth, ipc::Authentication::password("hunter2"));
  EXPECT_EQ(password.username, "admin");
  EXPECT_EQ(password.address, "10.0.0.9");
  EXPECT_EQ(password.port, 2222);
  EXPECT_EQ(password.socket_path, "/run/user/1000/podman/podman.sock");
  EXPECT_TRUE(password.socket_path_explicit);
  EXPECT_EQ(password.runtime_preference, ipc::RuntimePreference::Podman);
  EXPECT_EQ(password.connection_id, "h1");

  auto no_path = target("key", "a2V5LWRhdGE=");
  no_path.row.socket_path = std::nullopt;
  const auto key = build_remote_client_config(no_path);
  EXPECT_EQ(key.auth, ipc::Authentication::public_key("key-data"));
  EXPECT_EQ(key.socket_path, "/var/run/docker.sock");
  EXPECT_FALSE(key.socket_path_explicit);

  // A path of white space alone counts as absent: it gives the default path and leaves
  // socket_path_explicit false.
  auto blank = target("key", "a2V5LWRhdGE=");
  blank.row.socket_path = " \t ";
  const auto defaulted = build_remote_client_config(blank);
  EXPECT_EQ(defaulted.socket_path, "/var/run/docker.sock");
  EXPECT_FALSE(defaulted.socket_path_explicit);
}

TEST(RemoteClientConfigOfSavedHost, FailuresNeverCarryTheSecret) {
  // The first credential breaks at its ninth character, '!', which is offset 8. The second is
  // valid base64, but its first byte is 0xFF, which UTF-8 does not allow, and "hunter" follows it.
  // The decoded bytes therefore do hold secret text that the message must omit.
  const std::vector<std::pair<RemoteTarget, std::string>> cases = {
      {target("password", "aHVudGVy!g=="), "decode host credential: invalid symbol at offset 8"},
      {target("password", "/2h1bnRlcg=="), "decode host credential utf8: invalid utf-8 sequence from index 0"},
      {target("token", "aHVudGVyMg=="), "invalid ssh auth_type 'token'"},
  };
  for (const auto& [t, text] : cases) {
    try {
      build_remote_client_config(t);
      // Reached only when nothing was thrown; without it a silent success would pass.
      ADD_FAILURE() << text;
    } catch (const HostResolveError& e) {
      EXPECT_EQ(e.kind(), HostResolveError::Kind::Other);
      EXPECT_EQ(std::string(e.what()), text);
      EXPECT_EQ(std::string(e.what()).find("hunter"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tidewharf::core::host_resolver
