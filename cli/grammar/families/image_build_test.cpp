/*
 * Checks the `image build` grammar by parsing whole command lines and comparing the outcome with
 * literals. Accepted lines go through build(), which returns the ImageBuildCommand the line
 * produced; help is read from the text of a parse that exits, and bad lines are paired with the
 * message they must print. Nothing is built here, so the tests end at the record and the printed
 * text.
 */
#include "cli/grammar/families/image_build.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using test::expect_usage_errors;

// The template arguments give the path through the command tree, outer family first, then the
// subcommand.
ImageBuildCommand build(const std::string& line) {
  return test::leaf<CliCommands::Image, ImageCommands::Build>(line);
}

TEST(GrammarImageBuild, Defaults) {
  // Both fields hold "Dockerfile" for different reasons: dockerfile_path comes from the
  // positional, dockerfile from the default of --dockerfile. Comparing the whole record also pins
  // the value of each option the line leaves out.
  EXPECT_EQ(build("image build Dockerfile --tag app:1"),
            (ImageBuildCommand{.dockerfile_path = "Dockerfile", .dockerfile = "Dockerfile", .t = "app:1"}));
}

TEST(GrammarImageBuild, EveryOption) {
  // Edge cases share the line: `+5` parses as 5, `-1` is taken as the value of --memswap and not
  // as a flag, and --shmsize gets the largest 64-bit unsigned number. Repeating --cachefrom
  // appends, while the comma in `A=1,B=2` does not split, so --buildargs yields one element.
  const auto got = build(
      "image build ./Dockerfile --context-path ./ctx --dockerfile Dockerfile.dev --tag app:1 --extrahosts h:1.2.3.4 "
      "--remote git://r -q --nocache --cachefrom base:1 --cachefrom base:2 --pull --rm --forcerm --memory +5 "
      "--memswap -1 --cpushares 2 --cpusetcpus 0-1 --cpuperiod 3 --cpuquota 4 --buildargs A=1,B=2 "
      "--shmsize 18446744073709551615 --squash --labels l=1 --networkmode host --platform linux/arm64 --target t "
      "--version 2 --json");
  // Values are matched to fields by position, so a field inserted or moved in ImageBuildCommand
  // shifts this list. Neighbouring bools can trade places without a compile error.
  const ImageBuildCommand want{"./Dockerfile",
                               "./ctx",
                               "Dockerfile.dev",
                               "app:1",
                               "h:1.2.3.4",
                               "git://r",
                               true,
                               true,
                               {"base:1", "base:2"},
                               true,
                               true,
                               true,
                               5,
                               -1,
                               2,
                               "0-1",
                               3,
                               4,
                               {"A=1,B=2"},
                               18446744073709551615ull,
                               true,
                               {"l=1"},
                               "host",
                               "linux/arm64",
                               "t",
                               "2",
                               true};
  EXPECT_EQ(got, want);
  // The long spelling must set the same field as `-q` does above.
  EXPECT_TRUE(build("image build D --tag a --q").q);
  EXPECT_EQ(build("image build D --tag a --memory 1073741824").memory, 1073741824u);
  // This is 2^63, one more than a signed 64-bit integer holds, so --memory needs an unsigned type.
  // The same number is refused for --memswap in UsageErrors.
  EXPECT_EQ(build("image build D --tag a --memory 9223372036854775808").memory, 9223372036854775808ull);
}

TEST(GrammarImageBuild, HelpShowsTagAndDefaults) {
  const auto help = test::parse_exit("image build --help").text;
  for (const char* fragment : {"--tag <T>", "-q, --q", "--version <VERSION>",
                               "Usage: tidewharf image build [OPTIONS] --tag <T> <DOCKERFILE_PATH>"})
    EXPECT_NE(help.find(fragment), std::string::npos) << fragment;
  // The default is looked up on the option's own help line, so a default printed for another
  // option cannot satisfy the check.
  EXPECT_NE(test::help_line(help, "--dockerfile <DOCKERFILE>").find("[default: Dockerfile]"), std::string::npos);
  EXPECT_NE(test::help_line(help, "--remote <REMOTE>").find("[default: ]"), std::string::npos);
}

TEST(GrammarImageBuild, UsageErrors) {
  // The field t is reachable only as --tag, so both `-t` and `--t` fail. `--memory -1` fails on
  // the digit and not as an unknown flag, which shows the value was consumed first. `-q --q`
  // counts as one flag given twice.
  expect_usage_errors({
      {"image build Dockerfile", "the following required arguments were not provided:\n  --tag <T>"},
      {"image build --tag app:1", "<DOCKERFILE_PATH>"},
      {"image build", "Usage: tidewharf image build"},
      {"image build D -t app:1", "unexpected argument '-t' found"},
      {"image build D --t app:1", "unexpected argument '--t' found"},
      {"image build D --tag a --quiet", "unexpected argument '--quiet' found"},
      {"image build D --tag a --memory -1", "invalid value '-1' for '--memory <MEMORY>': invalid digit found in string"},
      {"image build D --tag a --memory 512m", "invalid digit found in string"},
      {"image build D --tag a --cpushares 1.5", "invalid digit found in string"},
      {"image build D --tag a --memswap 9223372036854775808", "number too large to fit in target type"},
      {"image build D --tag a --context_path x", "unexpected argument '--context_path' found"},
      {"image build D --tag a --nocache --nocache", "the argument '--nocache' cannot be used multiple times"},
      {"image build D --tag a -q --q", "cannot be used multiple times"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
