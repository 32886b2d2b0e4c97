// The structured arguments of the Kubernetes commands as the frame reads
// them: object and array forms, and the reader's texts for what is wrong.

#include "gui/commands/k8s/records.hpp"

#include <gtest/gtest.h>

#include "gui/commands/args.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;

// The refusal's text, or "" when the argument was read.
template <class T>
std::string refusal_of(const json& value, const std::string& key) {
  try {
    (void)required_arg<T>(json{{key, value}}, "cmd", key);
  } catch (const InvalidArgs& e) {
    return e.what();
  }
  return "";
}

TEST(K8sInputRecords, CanIRequestForms) {
  const auto read = [](const json& v) { return required_arg<CanIRequest>(json{{"request", v}}, "k8s_can_i", "request"); };
  const CanIRequest object = read({{"resource", "pods"}, {"verb", "list"}, {"namespace", nullptr}, {"other", 1}});
  EXPECT_EQ(object.resource, "pods");
  EXPECT_EQ(object.verb, "list");
  EXPECT_FALSE(object.ns.has_value());
  const CanIRequest array = read(json::array({"apps", nullptr, "shop", "deployments", "scale", "update"}));
  EXPECT_EQ(array.group, "apps");
  EXPECT_EQ(array.ns, "shop");
  EXPECT_EQ(array.subresource, "scale");
  EXPECT_EQ(array.verb, "update");
  EXPECT_EQ(read({{"resource", ""}, {"verb", ""}}).resource, "");  // blanks are the command's to judge

  const struct {
    json value;
    std::string part;
  } refused[] = {
      {{{"verb", "get"}}, "missing field `resource`"},
      {{{"resource", "pods"}}, "missing field `verb`"},
      {{{"resource", 5}, {"verb", "get"}}, "invalid type: "},
      {json::array({"a", "b", "c", "d", "e"}), "invalid length 5, expected struct CanIRequest with 6 elements"},
      {json::array({"a", "b", "c", "d", "e", "f", "g"}), "invalid length 7, expected fewer elements in array"},
      {"pods", "invalid type: "},
      {json(nullptr), "struct CanIRequest"},
  };
  for (const auto& c : refused) {
    const std::string text = refusal_of<CanIRequest>(c.value, "request");
    EXPECT_TRUE(text.starts_with("invalid args `request` for command `cmd`: ")) << text;
    EXPECT_NE(text.find(c.part), std::string::npos) << c.value << ": " << text;
  }
}

TEST(K8sInputRecords, DrainOptionsForms) {
  const auto read = [](const json& v) { return required_arg<core::k8s::DrainOptions>(json{{"options", v}}, "cmd", "options"); };
  const auto all = read({{"ignoreDaemonsets", true}, {"deleteEmptydirData", false}, {"force", true}, {"gracePeriodSeconds", -1}});
  EXPECT_TRUE(all.ignore_daemonsets);
  EXPECT_TRUE(all.force);
  EXPECT_EQ(all.grace_period_seconds, -1);
  EXPECT_FALSE(read(json::array({false, true, false, nullptr})).grace_period_seconds.has_value());

  const struct {
    json value;
    std::string part;
  } refused[] = {
      {json::object(), "missing field `ignoreDaemonsets`"},
      {{{"ignoreDaemonsets", true}, {"force", true}}, "missing field `deleteEmptydirData`"},
      {{{"ignoreDaemonsets", true}, {"deleteEmptydirData", true}}, "missing field `force`"},
      {{{"ignoreDaemonsets", "yes"}, {"deleteEmptydirData", true}, {"force", true}}, "invalid type: "},
      {{{"ignoreDaemonsets", true}, {"deleteEmptydirData", true}, {"force", true}, {"gracePeriodSeconds", 1.5}},
       "invalid type: "},
      {json::array({true, true}), "struct DrainOptions with 4 elements"},
  };
  for (const auto& c : refused) {
    const std::string text = refusal_of<core::k8s::DrainOptions>(c.value, "options");
    EXPECT_NE(text.find(c.part), std::string::npos) << c.value << ": " << text;
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
