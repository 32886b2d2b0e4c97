/*
 * Checks the `hub` grammar by parsing command lines and comparing the stored record, the help text
 * or the error. It pays special attention to `--pretty`, which is declared both globally and in
 * each subcommand, so one flag has to show up in two places of the result.
 */
#include "cli/grammar/families/hub.hpp"

#include <gtest/gtest.h>

#include "cli/grammar/test_support.hpp"

namespace tidewharf::cli::grammar {
namespace {

using H = HubCommand;
using test::expect_usage_errors;

// Fixes the outer alternative to Hub, so a test only names the leaf it expects.
template <class Leaf>
Leaf hub(const std::string& line) {
  return test::leaf<CliCommands::Hub, Leaf>(line);
}

TEST(GrammarHub, Records) {
  EXPECT_EQ(hub<H::Search>("hub search nginx"), (H::Search{.query = "nginx"}));
  EXPECT_EQ(hub<H::Search>("hub search nginx --page 2 --page-size 50 --json"),
            (H::Search{"nginx", 2u, 50u, true, false}));
  // Both ends of the unsigned 32-bit range are accepted, and 0 isn't treated as absent.
  EXPECT_EQ(hub<H::Search>("hub search nginx --page 0 --page-size 4294967295"),
            (H::Search{"nginx", 0u, 4294967295u, false, false}));
  // Passed as separate arguments so that `web server` stays one word. Written in a plain line,
  // `server` would be an unexpected second positional, as the usage table shows.
  const auto quoted = test::parse_ok(std::vector<std::string>{"hub", "search", "web server"});
  EXPECT_EQ(std::get<H::Search>(std::get<CliCommands::Hub>(quoted.command.value).value).query, "web server");
  EXPECT_EQ(hub<H::Image>("hub image library"), (H::Image{.target = "library"}));
  EXPECT_EQ(hub<H::Tags>("hub tags library/nginx --page 3"), (H::Tags{"library/nginx", 3u, {}, false, false}));
}

TEST(GrammarHub, PrettyIsSeenAtBothLevels) {
  // The flag is tried after the subcommand, before `hub`, and between the two. Each position must
  // set the global field and the leaf's field.
  for (const char* line : {"hub tags library/nginx --pretty", "--pretty hub tags library/nginx",
                           "hub --pretty tags library/nginx"}) {
    SCOPED_TRACE(line);
    const auto cli = test::parse_ok(line);
    EXPECT_TRUE(cli.pretty);
    EXPECT_TRUE(std::get<H::Tags>(std::get<CliCommands::Hub>(cli.command.value).value).pretty);
  }
  // Without the flag both fields stay false, so the checks above can't pass merely through a
  // default.
  const auto plain = test::parse_ok("hub tags library/nginx");
  EXPECT_FALSE(plain.pretty);
  EXPECT_FALSE(std::get<H::Tags>(std::get<CliCommands::Hub>(plain.command.value).value).pretty);
}

TEST(GrammarHub, HelpShowsAboutTexts) {
  // A bare `hub` is an error with exit code 2, yet its text is the command listing.
  const auto bare = test::parse_exit("hub");
  EXPECT_EQ(bare.exit_code, 2);
  EXPECT_EQ(test::listed_commands(bare.text), (std::vector<std::string>{"search", "image", "tags", "help"}));
  EXPECT_NE(bare.text.find("search  Search Docker Hub repositories"), std::string::npos) << bare.text;
  EXPECT_NE(bare.text.find("Show repository metadata for `<namespace>/<name>`"), std::string::npos);
  EXPECT_NE(bare.text.find("List published tags for `<namespace>/<name>`"), std::string::npos);
  const auto search = test::parse_exit("hub search --help").text;
  // `rfind` with position 0 can match only at the start, so this tests that the help begins with
  // the about text.
  EXPECT_EQ(search.rfind("Search Docker Hub repositories\n", 0), 0u) << search;
  // The loop also establishes that `--pretty` is present. The comparison after it needs that: with
  // no occurrence, `find` and `rfind` would both return npos and still be equal.
  for (const char* fragment : {"<QUERY>", "--page <PAGE>", "--page-size <PAGE_SIZE>", "--json", "--pretty"})
    EXPECT_NE(search.find(fragment), std::string::npos) << fragment;
  // The subcommand's own `--pretty` replaces the global one in its help.
  EXPECT_EQ(search.find("--pretty"), search.rfind("--pretty"));
}

TEST(GrammarHub, UsageErrors) {
  // `--yes` gets past the option check, so the row fails on the absent subcommand instead.
  // `--page_size` shows that only the hyphenated spelling is recognised, and `--page` is refused
  // for `image`, which doesn't declare it. 4294967296 is one past the 32-bit maximum.
  expect_usage_errors({
      {"hub --yes", "requires a subcommand but one was not provided"},
      {"hub search", "<QUERY>"},
      {"hub search web server", "unexpected argument 'server' found"},
      {"hub search nginx --json --json", "cannot be used multiple times"},
      {"hub search nginx --page 1 --page 2", "cannot be used multiple times"},
      {"hub search nginx --page -1", "invalid digit found in string"},
      {"hub search nginx --page 4294967296", "number too large to fit in target type"},
      {"hub search nginx --page_size 1", "unexpected argument '--page_size' found"},
      {"hub image library/nginx --page 1", "unexpected argument '--page' found"},
      {"hub sea nginx", "unrecognized subcommand 'sea'"},
      {"hub search nginx --pretty --pretty", "cannot be used multiple times"},
  });
}

}  // namespace
}  // namespace tidewharf::cli::grammar
