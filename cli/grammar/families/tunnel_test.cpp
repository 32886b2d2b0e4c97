#include "cli/grammar/families/tunnel.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using Tu = TunnelCommands;
using test::expect_usage_errors;

template <class Leaf>
Leaf tunnel(const std::string& line) {
  return test::leaf<CliCommands::Tunnel, Leaf>(line);
}

TEST(GrammarTunnel, Records) {
  EXPECT_FALSE(tunnel<Tu::Status>("tunnel status").json);
  EXPECT_TRUE(tunnel<Tu::Install>("tunnel install --json").json);
  EXPECT_FALSE(tunnel<Tu::List>("tunnel list").all_hosts);
  EXPECT_TRUE(tunnel<Tu::List>("tunnel list --all-hosts").all_hosts);
  EXPECT_EQ(tunnel<Tu::Targets>("tunnel targets web").container, "web");
  EXPECT_EQ(tunnel<Tu::CloseContainer>("tunnel close-container web").container, "web");

  EXPECT_EQ(static_cast<TunnelCreateCommand>(tunnel<Tu::Create>("tunnel create web")),
            (TunnelCreateCommand{.container = "web"}));
  EXPECT_EQ(static_cast<TunnelCreateCommand>(tunnel<Tu::Create>(
                "tunnel create web --host-port 8080 --host-port 443 --host-port 8080 --host-ip 127.0.0.1 --install")),
            (TunnelCreateCommand{"web", {8080, 443, 8080}, "127.0.0.1", false, true, false}));
  EXPECT_EQ(tunnel<Tu::Create>("tunnel create web --host-port 0 --host-port 65535").host_port,
            (std::vector<std::uint16_t>{0, 65535}));
  EXPECT_TRUE(tunnel<Tu::Create>("tunnel create web --all --json").all);

  EXPECT_EQ(static_cast<TunnelCloseCommand>(tunnel<Tu::Close>("tunnel close web --host-port 80")),
            (TunnelCloseCommand{"web", 80, {}}));
  EXPECT_EQ(static_cast<TunnelCloseCommand>(tunnel<Tu::Close>("tunnel close --host-ip ::1 web --host-port 80")),
            (TunnelCloseCommand{"web", 80, "::1"}));
}

TEST(GrammarTunnel, UsageErrors) {
  expect_usage_errors({
      {"tunnel status extra", "unexpected argument 'extra' found"},
      {"tunnel list web", "unexpected argument 'web' found"},
      {"tunnel targets", "<CONTAINER>"},
      {"tunnel create web --all --host-port 80", "the argument '--all' cannot be used with '--host-port <HOST_PORT>'"},
      {"tunnel create web --host-port 80 --all", "the argument '--host-port <HOST_PORT>' cannot be used with '--all'"},
      {"tunnel create web --all --host-ip 1.2.3.4",
       "the following required arguments were not provided:\n  --host-port <HOST_PORT>"},
      {"tunnel create web --host-port 80 --host-ip a --host-ip b", "cannot be used multiple times"},
      {"tunnel create web --host-port 65536", "number too large to fit in target type"},
      {"tunnel create web --host-port -1", "invalid digit found in string"},
      {"tunnel create web --host-port http", "invalid digit found in string"},
      {"tunnel close web", "the following required arguments were not provided:\n  --host-port <HOST_PORT>"},
      {"tunnel close web --host-port 80 --host-port 81", "cannot be used multiple times"},
      {"tunnel close_container web", "unrecognized subcommand 'close_container'"},
      {"tunnel Close web", "unrecognized subcommand 'Close'"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
