/*
 * Checks, without an engine, how addresses become DOCKER_HOST values, how texts are trimmed and
 * how missing programs are reported. The first two tests walk tables of inputs and expected
 * results, where nullopt stands for no value. The last one looks for programs on the machine it
 * runs on.
 */
#include "core/compose_cli/cli_command.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::compose_cli {
namespace {

TEST(CliCommand, DockerHostFollowsTheEngineAddress) {
  struct Case {
    CliEngineAddress address;
    std::optional<std::string> value;
  } cases[] = {
      {LocalEngineAddress{}, std::nullopt},
      {LocalEngineAddress{"/var/run/docker.sock"}, "unix:///var/run/docker.sock"},
      {UrlEngineAddress{"http://192.168.1.5:2375"}, "tcp://192.168.1.5:2375"},
      {UrlEngineAddress{"https://host:2376"}, "tcp://host:2376"},
      {Wsl2EngineAddress{2375}, "tcp://127.0.0.1:2375"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(docker_host_value(c.address), c.value);
    platform::ChildCommand command;
    docker_host_env_value(command, c.address);
    // Absence must mean no map entry at all, not an entry with an empty text.
    EXPECT_EQ(command.env.count("DOCKER_HOST"), c.value ? 1u : 0u);
  }
}

TEST(CliCommand, TrimmedNonEmpty) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  } cases[] = {{std::nullopt, std::nullopt}, {"", std::nullopt}, {" \t\n", std::nullopt}, {"  a b ", "a b"}};
  for (const auto& c : cases) EXPECT_EQ(trimmed_non_empty(c.in), c.out);
}

TEST(CliCommand, MissingProgramsAreNamed) {
  EXPECT_FALSE(find_cli_binary("tw-no-such-program-xyz"));
  // Relies on the machine having an `sh` that the lookup can find.
  EXPECT_TRUE(find_cli_binary("sh"));
  auto e = cli_not_found_error("docker");
  EXPECT_EQ(e.kind(), error::CoreApiError::Kind::Other);
  EXPECT_STREQ(e.what(),
               "docker CLI not found on PATH or in known install locations (/usr/local/bin, /opt/homebrew/bin, "
               "/opt/podman/bin, ~/.docker/bin)");
}

}  // namespace
}  // namespace tidewharf::core::compose_cli
