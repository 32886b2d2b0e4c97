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
      {{{"resource", nullptr}, {"verb", "get"}}, "invalid type: null"},
      {json::object(), "missing field `resource`"},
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

TEST(K8sInputRecords, DrainOptionsEdgeCases) {
  const auto read = [](const json& v) { return required_arg<core::k8s::DrainOptions>(json{{"options", v}}, "cmd", "options"); };
  const json flags{{"ignoreDaemonsets", false}, {"deleteEmptydirData", false}, {"force", false}};
  EXPECT_FALSE(read(flags).grace_period_seconds.has_value());
  json with = flags;
  with["gracePeriodSeconds"] = nullptr;
  with["timeout"] = "ignored";
  EXPECT_FALSE(read(with).grace_period_seconds.has_value());
  with["gracePeriodSeconds"] = 30;
  EXPECT_EQ(read(with).grace_period_seconds, 30);
  with["gracePeriodSeconds"] = 2.5;
  EXPECT_NE(refusal_of<core::k8s::DrainOptions>(with, "options").find("invalid type: "), std::string::npos);
  EXPECT_NE(refusal_of<core::k8s::DrainOptions>({{"deleteEmptydirData", true}}, "options").find("missing field `ignoreDaemonsets`"),
            std::string::npos);
  EXPECT_NE(refusal_of<core::k8s::DrainOptions>(json::parse(R"({"ignoreDaemonsets":"true","deleteEmptydirData":true,"force":true})"),
                                                "options").find("invalid type: "),
            std::string::npos);
  EXPECT_NE(refusal_of<core::k8s::DrainOptions>("drain", "options").find("struct DrainOptions"), std::string::npos);
}

TEST(K8sInputRecords, LogOptionForms) {
  const auto stream = [](const json& v) { return required_arg<K8sLogStreamOption>(json{{"option", v}}, "cmd", "option"); };
  const auto exported = [](const json& v) {
    return required_arg<K8sExportPodLogsOption>(json{{"option", v}}, "cmd", "option");
  };
  const K8sLogStreamOption none = stream(json::object());
  EXPECT_FALSE(none.container || none.follow || none.tail_lines || none.since_time || none.previous);
  EXPECT_EQ(stream({{"tail_lines", 200}}).tail_lines, 200);
  EXPECT_EQ(stream({{"tailLines", 200}, {"other", {1, 2}}}).tail_lines, 200);
  const auto since = stream({{"since_time", "2024-05-01T12:00:00+02:00"}}).since_time;
  ASSERT_TRUE(since.has_value());
  EXPECT_EQ(core::k8s::format_timestamp(*since), "2024-05-01T10:00:00+00:00");
  EXPECT_EQ(stream(json::array({"web", false, 5, nullptr, true})).container, "web");

  const K8sExportPodLogsOption by_array = exported({{"format", "json"}, {"filter", json::array({"error", false, true})}});
  const K8sExportPodLogsOption by_object =
      exported({{"format", "json"}, {"filter", {{"keyword", "error"}, {"case_sensitive", false}, {"use_regex", true}}}});
  ASSERT_TRUE(by_array.filter && by_object.filter);
  EXPECT_EQ(*by_array.filter, *by_object.filter);
  EXPECT_EQ(exported({{"format", "text"}, {"tail", "10"}}).tail, "10");
  EXPECT_TRUE(exported({{"format", "text"}, {"since", "2024-05-01T10:00:00Z"}}).since.has_value());

  const struct {
    bool export_option;
    json value;
    std::string part;
  } refused[] = {
      {false, {{"tailLines", 1}, {"tail_lines", 2}}, "duplicate field `tailLines`"},
      {false, {{"sinceTime", "2024-05-01T10:00:00Z"}, {"since_time", "2024-05-01T10:00:00Z"}}, "duplicate field `sinceTime`"},
      {false, {{"tailLines", 10.5}}, "invalid type: "},
      {false, {{"tailLines", "10"}}, "invalid type: "},
      {false, {{"tailLines", 18446744073709551615ULL}}, "invalid value: "},
      {false, {{"sinceTime", "2024-05-01"}}, "invalid RFC 3339"},
      {false, json::array({nullptr, nullptr}), "struct K8sLogStreamOption with 5 elements"},
      {false, "x", "struct K8sLogStreamOption"},
      {true, json::object(), "missing field `format`"},
      {true, {{"format", "text"}, {"tail", 10}}, "invalid type: "},
      {true, {{"format", "text"}, {"filter", "error"}}, "struct FilterState"},
      {true, json::array({"text"}), "struct K8sExportPodLogsOption with 6 elements"},
      {true, 5, "struct K8sExportPodLogsOption"},
  };
  for (const auto& c : refused) {
    const std::string text = c.export_option ? refusal_of<K8sExportPodLogsOption>(c.value, "option")
                                             : refusal_of<K8sLogStreamOption>(c.value, "option");
    EXPECT_NE(text.find(c.part), std::string::npos) << c.value << ": " << text;
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
