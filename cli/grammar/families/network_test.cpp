/*
 * Checks the `network` family by parsing command lines into leaves and comparing them with literal
 * records, then by matching the messages of lines that must fail. The network() helper fixes the
 * family, so a test names only the leaf it expects.
 */
#include "cli/grammar/families/network.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using N = NetworkCommands;
using test::expect_usage_errors;

template <class Leaf>
Leaf network(const std::string& line) {
  return test::leaf<CliCommands::Network, Leaf>(line);
}

TEST(GrammarNetwork, Records) {
  // The order counts, and `help` follows the declared commands.
  EXPECT_EQ(test::listed_commands(test::parse_exit("network").text),
            (std::vector<std::string>{"list", "inspect", "create", "remove", "connect", "disconnect", "help"}));
  network<N::List>("network list");
  EXPECT_EQ(network<N::Inspect>("network inspect backend").id, "backend");
  // `--yes` is accepted on the leaf although its record holds only the id.
  EXPECT_EQ(network<N::Remove>("network remove backend --yes").id, "backend");
  EXPECT_EQ(static_cast<NetworkCreateCommand>(network<N::Create>("network create backend")),
            (NetworkCreateCommand{.name = "backend"}));
  // The four bools in the literal follow the field order internal, attachable, ingress,
  // enable_ipv6. A label without `=` is kept as it is, and a comma does not start a new element.
  EXPECT_EQ(static_cast<NetworkCreateCommand>(network<N::Create>(
                "network create backend --driver bridge --internal --attachable --ingress --enable-ipv6 "
                "--option a=1 --option b=2,c=3 --label x=y --label novalue")),
            (NetworkCreateCommand{"backend", "bridge", true, true, true, true, {"a=1", "b=2,c=3"}, {"x=y", "novalue"}}));
  EXPECT_EQ(static_cast<NetworkConnectCommand>(network<N::Connect>("network connect backend api")),
            (NetworkConnectCommand{"backend", "api"}));
  // The flag takes no value, so even between the positionals it does not swallow `api`.
  for (const char* line : {"network disconnect backend api --force", "network disconnect --force backend api",
                           "network disconnect backend --force api"})
    EXPECT_EQ(static_cast<NetworkDisconnectCommand>(network<N::Disconnect>(line)),
              (NetworkDisconnectCommand{"backend", "api", true}));
}

TEST(GrammarNetwork, UsageErrors) {
  // Option names use hyphens only, so `--enable_ipv6` is unknown. An option with a value fails
  // when the line ends after it, a flag fails when given one, and repeating a flag is an error
  // even though the result would be the same.
  expect_usage_errors({
      {"network ls", "unrecognized subcommand 'ls'"},
      {"network list extra", "unexpected argument 'extra' found"},
      {"network create", "<NAME>"},
      {"network create backend --enable_ipv6", "unexpected argument '--enable_ipv6' found"},
      {"network create backend --driver", "a value is required for '--driver <DRIVER>'"},
      {"network create backend --internal=yes", "unexpected value 'yes' for '--internal' found"},
      {"network connect backend", "<CONTAINER>"},
      {"network disconnect backend api --force --force", "cannot be used multiple times"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
