/*
 * Checks target splitting and the text views on hand-written replies, with no daemon involved. The
 * expected strings fix column widths, spacing and line feeds exactly, so a change of layout in the
 * views has to be matched here.
 */
#include "cli/commands/hub.hpp"

#include <gtest/gtest.h>

#include "cli/cli_error.hpp"

namespace tidewharf::cli::commands {
namespace {

using nlohmann::json;

TEST(HubTarget, SplitsAtTheFirstSlashOnly) {
  EXPECT_EQ(parse_hub_target("library/nginx"), std::make_pair(std::string("library"), std::string("nginx")));
  EXPECT_EQ(parse_hub_target("a/b/c"), std::make_pair(std::string("a"), std::string("b/c")));
  // No slash, an empty side, both sides empty, and no text at all; each must be repeated in the
  // message.
  for (const std::string bad : {"nginx", "/nginx", "library/", "/", ""}) {
    try {
      parse_hub_target(bad);
      ADD_FAILURE() << bad;
    } catch (const CliError& e) {
      EXPECT_EQ(e.code(), "other_error");
      EXPECT_EQ(e.message(), "expected <namespace>/<name>, got " + bad);
    }
  }
}

TEST(HubViews, PadTheColumnsAndReadOnlyWhatFits) {
  // The second row has a name one character too wide and counts that are negative or fractional;
  // the third has no name and a count given as text.
  const json search = json::parse(R"({"results":[
      {"repoName":"library/nginx","starCount":20000,"pullCount":1000000000},
      {"repoName":"a-name-of-exactly-forty-one-characters-xx","starCount":-3,"pullCount":1.5},
      {"starCount":"7"}]})");
  EXPECT_EQ(hub_search_view(search),
            "NAME                                        STARS          PULLS\n"
            "library/nginx                               20000     1000000000\n"
            "a-name-of-exactly-forty-one-characters-xx        0              0\n"
            "                                                0              0\n");
  // An object under "results" is not walked as if it were a list.
  EXPECT_EQ(hub_search_view(json::parse(R"({"results":{}})")),
            "NAME                                        STARS          PULLS\n");
  const json tags = json::parse(R"({"results":[{"name":"1.25","fullSize":1234,"lastUpdated":"2024-01-02T03:04:05Z"},
                                              {"fullSize":-1}]})");
  EXPECT_EQ(hub_tags_view(tags),
            "TAG                                SIZE UPDATED\n"
            "1.25                               1234 2024-01-02T03:04:05Z\n"
            "                                      0 \n");
  // The numeric namespace and the negative pull count lose their lines, while the rest keep their
  // order.
  EXPECT_EQ(hub_detail_view(json::parse(R"({"name":"nginx","namespace":7,"starCount":3,"pullCount":-1,)"
                                        R"("lastUpdated":"t","description":"d"})")),
            "Name:        nginx\n"
            "Stars:       3\n"
            "Updated:     t\n"
            "Description: d\n");
}

}  // namespace
}  // namespace tidewharf::cli::commands
