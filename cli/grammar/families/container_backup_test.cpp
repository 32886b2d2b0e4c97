/*
 * Runs whole command lines through the parser and checks the backup and restore records that come
 * out, the help line for the volume strategy, and the messages for bad input. Successful lines go
 * through `container<Alternative>(line)`, which yields the parsed alternative. Failing lines are
 * rows in a table handed to `expect_usage_errors`.
 */
#include "cli/grammar/families/container_backup.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using C = ContainerCommands;
using test::container;
using test::expect_usage_errors;

TEST(GrammarContainerBackup, PreviewAndBackup) {
  EXPECT_EQ(container<C::BackupPreview>("container backup-preview ./a.tar").archive, "./a.tar");
  // The cast to the base is needed because designated initialisers can't name inherited members,
  // so the expected value has to be a plain BackupCommand. Fields left out of it check the
  // defaults.
  EXPECT_EQ(static_cast<BackupCommand>(container<C::Backup>("container backup web --output out.tar")),
            (BackupCommand{.container = "web", .output = "out.tar"}));
  // Covers the list option: order and the duplicate 2 are kept, `+2` reads as 2, and 4294967295 is
  // the top of the 32-bit range.
  EXPECT_EQ(static_cast<BackupCommand>(container<C::Backup>(
                "container backup web --output o --no-pause --include-bind-mount 2 --include-bind-mount 0 "
                "--include-bind-mount +2 --include-bind-mount 4294967295 --include-all-safe-bind-mounts --force "
                "--json")),
            (BackupCommand{"web", "o", false, true, {2, 0, 2, 4294967295u}, true, true, true}));
  // Tested on its own line because `--pause` can't be combined with the `--no-pause` used above.
  EXPECT_TRUE(container<C::Backup>("container backup web --pause --output o").pause);
}

TEST(GrammarContainerBackup, Restore) {
  // With only the archive given, the strategy must be Rename, the lists empty and the name unset.
  EXPECT_EQ(static_cast<RestoreCommand>(container<C::Restore>("container restore a.tar")),
            (RestoreCommand{.archive = "a.tar"}));
  // `80:8080` and `80` both arrive as written, since the grammar doesn't split port or bind mount
  // texts.
  EXPECT_EQ(static_cast<RestoreCommand>(container<C::Restore>(
                "container restore a.tar --name web --volume-strategy overwrite --port 80:8080 --port 80 "
                "--bind-mount 0=/srv --bind-mount-no-data 0=/srv --json")),
            (RestoreCommand{"a.tar", "web", RestoreVolumeStrategy::Overwrite, {"80:8080", "80"}, {"0=/srv"},
                            {"0=/srv"}, true}));
  // Uses the `--option=value` spelling; the case above uses a space.
  EXPECT_EQ(container<C::Restore>("container restore a --volume-strategy=skip").volume_strategy,
            RestoreVolumeStrategy::Skip);
  const auto help = test::parse_exit("container restore --help").text;
  // Pins the default and the possible values, and their order, to a single help line. On failure
  // the whole help text is printed.
  EXPECT_NE(test::help_line(help, "--volume-strategy <VOLUME_STRATEGY>")
                .find("[default: rename] [possible values: rename, skip, overwrite]"),
            std::string::npos)
      << help;
}

TEST(GrammarContainerBackup, UsageErrors) {
  // Each row pairs a command line with text expected in its error. The two pause rows differ only
  // in order, and the message names first the flag written first. 4294967296 is one past the
  // 32-bit maximum, and `-1` fails as an invalid digit, not as an unknown option. `Overwrite`
  // shows that strategy names are case-sensitive, and even repeating the same strategy value is
  // refused.
  expect_usage_errors({
      {"container backup-preview", "<ARCHIVE>"},
      {"container backup web", "the following required arguments were not provided:\n  --output <OUTPUT>"},
      {"container backup --output o", "<CONTAINER>"},
      {"container backup web --output o --pause --no-pause",
       "the argument '--pause' cannot be used with '--no-pause'"},
      {"container backup web --output o --no-pause --pause",
       "the argument '--no-pause' cannot be used with '--pause'"},
      {"container backup web --output o --include-bind-mount 4294967296", "number too large to fit in target type"},
      {"container backup web --output o --include-bind-mount -1",
       "invalid value '-1' for '--include-bind-mount <INCLUDE_BIND_MOUNT>': invalid digit found in string"},
      {"container backup web --output o --include-bind-mount one", "invalid digit found in string"},
      {"container backup web --output o --include-bind-mount 1.0", "invalid digit found in string"},
      {"container backup web --output o --json --json", "cannot be used multiple times"},
      {"container restore a --volume-strategy Overwrite",
       "invalid value 'Overwrite' for '--volume-strategy <VOLUME_STRATEGY>'\n  [possible values: rename, skip, "
       "overwrite]"},
      {"container restore a --volume-strategy merge", "[possible values: rename, skip, overwrite]"},
      {"container restore a --volume-strategy skip --volume-strategy skip", "cannot be used multiple times"},
      {"container restore a b", "unexpected argument 'b' found"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
