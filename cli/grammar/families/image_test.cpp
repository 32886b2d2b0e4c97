/*
 * Checks the `image` family other than the details of `build`: the order of its subcommands, the
 * record each leaf yields, the placing of the registry credentials, and the messages for bad
 * lines. The image() helper parses a line and hands back the leaf named by its template argument,
 * which the tests compare with a literal record or field by field.
 */
#include "cli/grammar/families/image.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using I = ImageCommands;
using test::expect_usage_errors;

// Leaf cannot be deduced from the line, so each call names the subcommand it expects.
template <class Leaf>
Leaf image(const std::string& line) {
  return test::leaf<CliCommands::Image, Leaf>(line);
}

TEST(GrammarImage, SubcommandsInOrder) {
  const auto exit = test::parse_exit("image");
  // Naming the family without a subcommand is a usage error with code 2, and its text still lists
  // the commands.
  EXPECT_EQ(exit.exit_code, 2);
  // Vector equality makes the order count as well as the names; `help` comes last.
  EXPECT_EQ(test::listed_commands(exit.text),
            (std::vector<std::string>{"list", "inspect", "remove", "tag", "history", "search", "prune", "export",
                                      "import", "pull", "push", "build", "help"}));
}

TEST(GrammarImage, Records) {
  image<I::List>("image list");
  EXPECT_EQ(image<I::Inspect>("image inspect nginx").image, "nginx");
  EXPECT_EQ(image<I::History>("image history nginx").image, "nginx");
  // The cast turns the leaf into its record type, so it can be compared with a plain literal of
  // that type.
  EXPECT_EQ(static_cast<ImageRemoveCommand>(image<I::Remove>("image remove nginx:latest")),
            (ImageRemoveCommand{"nginx:latest", false, false}));
  // Flags may come before the positional; the name is still picked up as the image.
  EXPECT_EQ(static_cast<ImageRemoveCommand>(image<I::Remove>("image remove --force --noprune nginx")),
            (ImageRemoveCommand{"nginx", true, true}));
  // The tag of the new reference is an option, not a third positional.
  EXPECT_EQ(static_cast<ImageTagCommand>(image<I::Tag>("image tag app:1 myrepo/app")),
            (ImageTagCommand{"app:1", "myrepo/app", {}}));
  EXPECT_EQ(static_cast<ImageTagCommand>(image<I::Tag>("image tag app:1 myrepo/app --tag 2")),
            (ImageTagCommand{"app:1", "myrepo/app", "2"}));
  EXPECT_EQ(image<I::Search>("image search redis").term, "redis");
  EXPECT_EQ(image<I::Prune>("image prune").filter, std::vector<std::string>{});
  // Each --filter adds one element in the order given, and `a=1,b=2` stays whole because commas do
  // not separate values.
  EXPECT_EQ(image<I::Prune>("image prune --filter dangling=true --filter until=24h --filter a=1,b=2").filter,
            (std::vector<std::string>{"dangling=true", "until=24h", "a=1,b=2"}));
  EXPECT_EQ(static_cast<ImageExportCommand>(image<I::Export>("image export app:1 out.tar")),
            (ImageExportCommand{"app:1", "out.tar"}));
  EXPECT_EQ(static_cast<ImageImportCommand>(image<I::Import>("image import ./app.tar --quiet")),
            (ImageImportCommand{"./app.tar", true}));
  // --yes is accepted after the leaf's own arguments but is read from the overall parse result,
  // not from the remove record.
  EXPECT_TRUE(test::parse_ok("image remove nginx --yes").yes);
}

TEST(GrammarImage, PullAndPushCarryCredentials) {
  EXPECT_EQ(static_cast<ImagePullCommand>(image<I::Pull>("image pull alpine")), (ImagePullCommand{.image = "alpine"}));
  // The inner braces are the credentials in the order username, credential, server address. Giving
  // a username without a credential parses, and the middle field stays empty.
  EXPECT_EQ(static_cast<ImagePullCommand>(image<I::Pull>("image pull alpine --username u --serveraddress r1")),
            (ImagePullCommand{"alpine", {}, {"u", {}, "r1"}, false}));
  // The options are typed in a different order from the fields, so this also shows that values are
  // placed by name.
  EXPECT_EQ(static_cast<ImagePushCommand>(
                image<I::Push>("image push alpine --tag 3.20 --credential s --username u --serveraddress r --json")),
            (ImagePushCommand{"alpine", "3.20", {"u", "s", "r"}, true}));
  const auto help = test::parse_exit("image pull --help").text;
  const auto tag = help.find("--tag <TAG>");
  const auto user = help.find("--username <USERNAME>");
  const auto credential = help.find("--credential <CREDENTIAL>");
  const auto server = help.find("--serveraddress <SERVERADDRESS>");
  const auto json = help.find("--json");
  // Rising offsets show that the credential options are listed between the leaf's own --tag and
  // --json.
  EXPECT_TRUE(tag < user && user < credential && credential < server && server < json) << help;
}

TEST(GrammarImage, UsageErrors) {
  // `ls` and `rmi` are not aliases here. A flag refuses an attached value even when it is `true`,
  // and a single-valued option such as --tag is rejected on its second use instead of letting the
  // last one win.
  expect_usage_errors({
      {"image ls", "unrecognized subcommand 'ls'"},
      {"image rmi nginx", "unrecognized subcommand 'rmi'"},
      {"image list extra", "unexpected argument 'extra' found"},
      {"image tag app:1", "<REPO>"},
      {"image tag app:1 repo 2", "unexpected argument '2' found"},
      {"image search", "<TERM>"},
      {"image export app:1", "<SAVE_PATH>"},
      {"image import", "<SOURCE>"},
      {"image import a --quiet=true", "unexpected value 'true' for '--quiet' found"},
      {"image pull alpine --tag 3.20 --tag 3.21", "the argument '--tag <TAG>' cannot be used multiple times"},
      {"image pull alpine --username", "a value is required for '--username <USERNAME>'"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
