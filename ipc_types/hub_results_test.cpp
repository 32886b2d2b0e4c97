/*
 * Drives the JSON tables of the Docker Hub results through check, which takes pairs of an input
 * text and the expected outcome: either the record written out again or the error message.
 */
#include "ipc_types/hub_results.hpp"

#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

TEST(HubResults, ReadEitherSpellingAndNameTheRecord) {
  // The first case mixes repoName with star_count and adds an unknown key extra: both spellings
  // are read, extra is dropped, and absent fields come back as null. The [] case shows that the
  // array form is checked for its length.
  check<HubSearchResponse>({
      {R"({"count":1,"results":[{"repoName":"nginx","star_count":5,"isOfficial":true,"extra":{}}]})",
       R"({"results":[{"repoName":"nginx","shortDescription":null,"starCount":5,"pullCount":null,)"
       R"("isOfficial":true,"isAutomated":null}],"count":1,"next":null,"previous":null})"},
      {R"({"count":1})", "missing field `results`"},
      {R"({"results":[{"repo_name":"a","repoName":"b"}]})", "duplicate field `repoName`"},
      {R"({"results":[7]})", "invalid type: integer `7`, expected struct HubSearchResult"},
      {"[]", "invalid length 0, expected struct HubSearchResponse with 4 elements"},
  });
  // An empty object is a valid detail. In the second case the good fields before pullCount do not
  // help: -1 fails the whole read.
  check<HubImageDetail>({
      {"{}", R"({"name":null,"namespace":null,"description":null,"fullDescription":null,"starCount":null,)"
             R"("pullCount":null,"lastUpdated":null,"isPrivate":null})"},
      {R"({"fullDescription":"f","lastUpdated":"t","isPrivate":false,"pullCount":-1})",
       "invalid value: integer `-1`, expected u64"},
      {"null", "invalid type: null, expected struct HubImageDetail"},
  });
  // In the nested failures the message names what was expected at that spot, such as HubTag or
  // HubTagImage, not the outer response.
  check<HubTagsResponse>({
      {R"({"results":[{"name":"1.25","fullSize":10,"images":[{"architecture":"amd64","os":"linux","size":3}]}]})",
       R"({"results":[{"name":"1.25","digest":null,"fullSize":10,"lastUpdated":null,)"
       R"("images":[{"architecture":"amd64","os":"linux","size":3}]}],"count":null,"next":null,"previous":null})"},
      {R"({"results":[{"images":"x"}]})", "invalid type: string \"x\", expected a sequence"},
      {R"({"results":["t"]})", "invalid type: string \"t\", expected struct HubTag"},
      {R"({"results":[{"images":[1]}]})", "invalid type: integer `1`, expected struct HubTagImage"},
      {"true", "invalid type: boolean `true`, expected struct HubTagsResponse"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
