// The size rule of the list views through the handler: a list whose answer
// would pass 4 MiB is cut to the longest prefix that fits. Rows of about
// 10 KB each show the rule with a few hundred objects.

#include <gtest/gtest.h>

#include "core/k8s/response.hpp"
#include "gui/commands/k8s/k8s_command_test_support.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;

constexpr int kBigRows = 500;
const std::string kBulk(10000, 'x');

std::string padded(const std::string& prefix, int i) {
  std::string digits = std::to_string(i);
  return prefix + std::string(4 - digits.size(), '0') + digits;
}

class K8sListBound : public test_support::K8sStandinCommandTest {};

TEST_F(K8sListBound, PodsAreCutToTheLongestPrefixThatFits) {
  for (int i = 0; i < kBigRows; ++i) {
    standin().seed({{"apiVersion", "v1"},
                    {"kind", "Pod"},
                    {"metadata", {{"name", padded("p", i)}, {"namespace", "shop"}, {"labels", {{"bulk", kBulk}}}}},
                    {"spec", {{"containers", {{{"name", "c"}, {"image", "busybox"}}}}}}});
  }
  const std::string text = runtime_.resolved_text("k8s_list_pods", {{"clusterId", "c1"}, {"namespace", "shop"}});
  const json answer = json::parse(text);
  ASSERT_EQ(answer["truncated"], true);
  EXPECT_EQ(answer["forbidden"], false);
  const auto& items = answer["items"];
  ASSERT_GT(items.size(), 0u);
  ASSERT_LT(items.size(), static_cast<std::size_t>(kBigRows));
  for (std::size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i]["name"], padded("p", static_cast<int>(i)));
  // It fits, and one row more would not.
  EXPECT_LE(text.size(), core::k8s::K8S_RESPONSE_LIMIT_BYTES);
  EXPECT_GT(text.size() + items[0].dump().size() + 1, core::k8s::K8S_RESPONSE_LIMIT_BYTES);
}

TEST_F(K8sListBound, NodesAnswerTheCutRowsAsABareArray) {
  for (int i = 0; i < kBigRows; ++i) {
    standin().seed({{"apiVersion", "v1"},
                    {"kind", "Node"},
                    {"metadata", {{"name", padded("n", i)}}},
                    {"status", {{"nodeInfo", {{"osImage", kBulk}}}}}});
  }
  const json rows = json::parse(runtime_.resolved_text("k8s_list_nodes", {{"clusterId", "c1"}}));
  ASSERT_TRUE(rows.is_array());
  ASSERT_GT(rows.size(), 0u);
  ASSERT_LT(rows.size(), static_cast<std::size_t>(kBigRows));
  EXPECT_EQ(rows.back()["name"], padded("n", static_cast<int>(rows.size()) - 1));
  // The prefix the bound keeps: the envelope of these rows fits, one more does not.
  const std::size_t envelope = json{{"items", rows}, {"forbidden", false}, {"truncated", true}}.dump().size();
  EXPECT_LE(envelope, core::k8s::K8S_RESPONSE_LIMIT_BYTES);
  EXPECT_GT(envelope + rows[0].dump().size() + 1, core::k8s::K8S_RESPONSE_LIMIT_BYTES);
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
