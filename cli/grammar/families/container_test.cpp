/*
 * Checks the `container` grammar from the outside: command lines go in, and the resulting
 * alternative, its fields, the help or the error text is compared. `container<Alternative>(line)`
 * yields the parsed alternative, which is mostly cast to its shared base record so that it can be
 * compared with a brace-initialised one. The usage table at the end holds the lines that must
 * fail.
 */
#include "cli/grammar/families/container.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using C = ContainerCommands;
using test::container;
using test::expect_usage_errors;

TEST(GrammarContainer, SubcommandsInOrder) {
  // Running `container` alone ends parsing with a command listing. The order is that of the `sub`
  // calls in `describe_choice`, with a `help` entry added at the end that has no alternative of
  // its own.
  EXPECT_EQ(test::listed_commands(test::parse_exit("container").text),
            (std::vector<std::string>{"list", "inspect", "backup-targets", "backup-preview", "backup", "restore",
                                      "start", "stop", "restart", "pause", "unpause", "remove", "rename", "create",
                                      "commit", "logs", "stats", "terminal", "help"}));
}

TEST(GrammarContainer, NameCommandsAreToldApartByAlternative) {
  // List has no fields to compare, so asking for that alternative is the whole check.
  container<C::List>("container list");
  // These subcommands store the same single field, so the template argument matters as much as the
  // name: it states which alternative the word must select.
  EXPECT_EQ(container<C::Inspect>("container inspect web").name, "web");
  EXPECT_EQ(container<C::BackupTargets>("container backup-targets web").name, "web");
  EXPECT_EQ(container<C::Start>("container start web").name, "web");
  EXPECT_EQ(container<C::Pause>("container pause web").name, "web");
  EXPECT_EQ(container<C::Unpause>("container unpause web").name, "web");
}

TEST(GrammarContainer, StopAndRestartTimeouts) {
  struct Case {
    const char* args;
    std::optional<std::int64_t> timeout;
  };
  // Rows cover an absent option, a leading plus sign, a negative value joined with `=`, and the
  // largest signed 64-bit number, 9223372036854775807. The last row also puts the option before
  // the name.
  const Case cases[] = {
      {"web", std::nullopt},
      {"web --timeout 10", 10},
      {"web --timeout +10", 10},
      {"web --timeout=-5", -5},
      {"--timeout 9223372036854775807 web", 9223372036854775807},
  };
  // Stop and restart declare the same arguments, so every row is run through both. The trace adds
  // the row's arguments to a failure message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(static_cast<ContainerStopCommand>(container<C::Stop>(std::string("container stop ") + c.args)),
              (ContainerStopCommand{"web", c.timeout}));
    EXPECT_EQ(static_cast<ContainerRestartCommand>(container<C::Restart>(std::string("container restart ") + c.args)),
              (ContainerRestartCommand{"web", c.timeout}));
  }
}

TEST(GrammarContainer, RemoveRenameCreateCommit) {
  EXPECT_EQ(static_cast<ContainerRemoveCommand>(container<C::Remove>("container remove web")),
            (ContainerRemoveCommand{"web", false, false}));
  // Flags may stand on either side of the name.
  EXPECT_EQ(static_cast<ContainerRemoveCommand>(container<C::Remove>("container remove --volumes web --force")),
            (ContainerRemoveCommand{"web", true, true}));
  EXPECT_EQ(static_cast<ContainerRenameCommand>(container<C::Rename>("container rename old new")),
            (ContainerRenameCommand{"old", "new"}));
  EXPECT_EQ(static_cast<ContainerCreateCommand>(container<C::Create>("container create web nginx")),
            (ContainerCreateCommand{"web", "nginx", {}, {}}));
  // The configuration is kept verbatim, whitespace and quotes included.
  EXPECT_EQ(container<C::Create>("container create web nginx --platform linux/arm64").platform, "linux/arm64");
  // The arguments are passed as a ready-made vector because the JSON contains spaces and must stay
  // one argument. The blanks at both ends show that nothing is trimmed.
  auto cli = test::parse_ok(std::vector<std::string>{"container", "create", "web", "nginx", "--config",
                                                     " {\"Env\": [\"A=1\"]} "});
  // Two variants are unwrapped: the top-level command holds Container, whose value holds Create.
  // The reference points into `cli`, so that result has to stay a named local.
  const auto& create = std::get<C::Create>(std::get<CliCommands::Container>(cli.command.value).value);
  EXPECT_EQ(create.config, " {\"Env\": [\"A=1\"]} ");
  // The four empty optionals show that a value not given stays unset and isn't turned into an
  // empty string.
  EXPECT_EQ(static_cast<ContainerCommitCommand>(container<C::Commit>("container commit web")),
            (ContainerCommitCommand{"web", {}, {}, {}, {}, false}));
  EXPECT_EQ(static_cast<ContainerCommitCommand>(container<C::Commit>(
                "container commit web --repo r --tag t --comment c --author a --pause")),
            (ContainerCommitCommand{"web", "r", "t", "c", "a", true}));
}

TEST(GrammarContainer, LogsStatsTerminal) {
  EXPECT_EQ(static_cast<LogsCommand>(container<C::Logs>("container logs web")), (LogsCommand{.container = "web"}));
  // Expected result of all three lines below. They spell the same request with separate short
  // flags, with long flags and `=`, and with the joined `-ft`.
  const LogsCommand full{"web", true, "all", "1h", "now", true, true};
  for (const char* line : {"container logs web -f --tail all --since 1h --until now -t --json",
                           "container logs --follow --timestamps web --tail=all --since=1h --until=now --json",
                           "container logs -ft web --tail all --since 1h --until now --json"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(static_cast<LogsCommand>(container<C::Logs>(line)), full);
  }
  EXPECT_EQ(container<C::Stats>("container stats web").container, "web");
  EXPECT_EQ(static_cast<TerminalCommand>(container<C::Terminal>("container terminal web")),
            (TerminalCommand{"web", "/bin/sh", {}}));
  EXPECT_EQ(static_cast<TerminalCommand>(container<C::Terminal>("container terminal web --shell /bin/bash --user root")),
            (TerminalCommand{"web", "/bin/bash", "root"}));
  // An explicit empty value is kept; the `/bin/sh` default applies only when the option is absent.
  EXPECT_EQ(container<C::Terminal>("container terminal web --shell=").shell, "");
  EXPECT_NE(test::help_line(test::parse_exit("container terminal --help").text, "--shell <SHELL>")
                .find("[default: /bin/sh]"),
            std::string::npos);
}

TEST(GrammarContainer, UsageErrors) {
  // Subcommand words must match exactly: `List` fails on case and `insp` isn't accepted as an
  // abbreviation. For timeouts, 9223372036854775808 is one past the maximum, while hexadecimal,
  // fractions and words fail as invalid digits, and `--timeout=` has its own message for an empty
  // number. Options that take one value and flags alike may be given once; `-f --follow` is
  // reported under the long name. `--version` isn't accepted after a subcommand.
  expect_usage_errors({
      {"container list extra", "unexpected argument 'extra' found"},
      {"container List", "unrecognized subcommand 'List'"},
      {"container insp web", "unrecognized subcommand 'insp'"},
      {"container stop", "<NAME>"},
      {"container stop a b", "unexpected argument 'b' found"},
      {"container stop web --timeout 0x10",
       "invalid value '0x10' for '--timeout <TIMEOUT>': invalid digit found in string"},
      {"container stop web --timeout 9223372036854775808", "number too large to fit in target type"},
      {"container restart web --timeout 1.5", "invalid digit found in string"},
      {"container restart web --timeout ten", "invalid digit found in string"},
      {"container stop web --timeout=", "cannot parse integer from empty string"},
      {"container stop web --timeout 1 --timeout 2", "cannot be used multiple times"},
      {"container remove web --force --force", "the argument '--force' cannot be used multiple times"},
      {"container rename old", "<NEW_NAME>"},
      {"container create web", "<IMAGE>"},
      {"container logs web -f --follow", "the argument '--follow' cannot be used multiple times"},
      {"container logs web --tail", "a value is required for '--tail <TAIL>' but none was supplied"},
      {"container logs", "<CONTAINER>"},
      {"container stats", "<CONTAINER>"},
      {"container stats a b", "unexpected argument 'b' found"},
      {"container terminal web --user", "a value is required for '--user <USER>'"},
      {"container start web --version", "unexpected argument '--version' found"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
