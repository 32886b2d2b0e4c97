/*
 * Checks the DOCKER_HOST value for each kind of client, and the program search together with its
 * error text. The search runs against the real PATH and file system, so its outcome depends on the
 * machine.
 */
#include "core/compose/cli_command.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::compose {
namespace {

TEST(CliCommand, DockerHostFollowsTheEngineAddress) {
  struct Case {
    host_resolver::DockerClient client;
    std::optional<std::string> value;
  } cases[] = {
      {host_resolver::DockerClient::local("LOCALHOST"), std::nullopt},
      {host_resolver::DockerClient::local("LOCALHOST", "/var/run/docker.sock"), "unix:///var/run/docker.sock"},
      {host_resolver::DockerClient::tcp("t", "http://192.168.1.5:2375"), "tcp://192.168.1.5:2375"},
      {host_resolver::DockerClient::remote("h1", "https://host:2376"), "tcp://host:2376"},
      {host_resolver::DockerClient::wsl2("tidewharf-backend", 2375), "tcp://127.0.0.1:2375"},
  };
  // Each case goes through both functions: the value itself, then whether the variable was set.
  // The local client without a socket path must leave the key absent, not present with an empty
  // text.
  for (const auto& c : cases) {
    EXPECT_EQ(docker_host_value(c.client), c.value);
    platform::ChildCommand command;
    docker_host_env_value(command, c.client);
    EXPECT_EQ(command.env.count("DOCKER_HOST"), c.value ? 1u : 0u);
  }
}

TEST(CliCommand, MissingProgramsAreNamed) {
  EXPECT_FALSE(find_cli_binary("tw-no-such-program-xyz"));
  // Needs an executable "sh" in a PATH folder or a known install folder.
  EXPECT_TRUE(find_cli_binary("sh"));
  auto e = cli_not_found_error("docker");
  EXPECT_EQ(e.kind(), error::CoreApiError::Kind::Other);
  EXPECT_STREQ(e.what(),
               "docker CLI not found on PATH or in known install locations (/usr/local/bin, /opt/homebrew/bin, "
               "/opt/podman/bin, ~/.docker/bin)");
}

}  // namespace
}  // namespace tidewharf::core::compose
