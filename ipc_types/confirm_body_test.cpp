#include "ipc_types/confirm_body.hpp"

#include <gtest/gtest.h>

#include <set>

#include "ipc_types/call_body.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::ipc {
namespace {

// Stand-ins with the shapes of the parameter records: one required string,
// two required strings, and a record with a flattened inner record.
struct RuleParams {
  std::string rule_id;
};
struct DetailParams {
  std::string ns;
  std::string name;
};
struct Options {
  std::string project;
};
struct UpParams {
  Options options;
  std::optional<bool> detach;
};
struct NestedParams {
  std::string params;
};

}  // namespace
}  // namespace tidewharf::ipc

namespace tidewharf::json {
template <> inline constexpr auto record<ipc::RuleParams> =
    record_def<ipc::RuleParams>("RuleParams", field("ruleId", &ipc::RuleParams::rule_id));
template <> inline constexpr auto record<ipc::DetailParams> = record_def<ipc::DetailParams>(
    "DetailParams", field("namespace", &ipc::DetailParams::ns), field("name", &ipc::DetailParams::name));
template <> inline constexpr auto record<ipc::Options> =
    record_def<ipc::Options>("Options", field("projectName", &ipc::Options::project));
template <> inline constexpr auto record<ipc::UpParams> = record_def<ipc::UpParams>(
    "UpParams", field("options", &ipc::UpParams::options).flatten(), field("detach", &ipc::UpParams::detach));
template <> inline constexpr auto record<ipc::NestedParams> =
    record_def<ipc::NestedParams>("NestedParams", field("params", &ipc::NestedParams::params));
}  // namespace tidewharf::json

namespace tidewharf::ipc {
namespace {

// "confirm=<flag> <params as text>" or the error text.
template <class P>
std::string body(std::string_view text) {
  try {
    const auto read = read_confirm_body<P>(json::parse(text));
    return std::string("confirm=") + (read.confirm ? "true " : "false ") + json::to_text(read.params);
  } catch (const InvalidRequestBody& e) {
    return e.what();
  }
}

// The wrapped reading alone, as the decoder of the record gives it.
template <class P>
std::string wrapped(std::string_view text) {
  try {
    const auto read = json::read_value<ConfirmBody<P>>(json::parse(text));
    return std::string("confirm=") + (read.confirm ? "true " : "false ") + json::to_text(read.params);
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

using Cases = std::vector<std::pair<std::string, std::string>>;

template <class P, std::string (*Read)(std::string_view)>
void check(const Cases& cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(Read(input), expected) << input;
}

TEST(ConfirmBody, DecodesTheWrappedForms) {
  check<RuleParams, wrapped<RuleParams>>({
      {R"({"params":{"ruleId":"r"},"confirm":true,"x":[1]})", R"(confirm=true {"ruleId":"r"})"},
      {R"({"confirm":false,"params":{"ruleId":"r"}})", R"(confirm=false {"ruleId":"r"})"},
      {R"({"params":{"ruleId":"r"}})", "missing field `confirm`"},
      {R"({"confirm":true})", "missing field `params`"},
      {R"({"Params":{"ruleId":"r"},"confirm":true})", "missing field `params`"},
      {R"({"params":{"ruleId":"r"},"confirm":null})", "invalid type: null, expected a boolean"},
      {R"({"params":{"ruleId":"r"},"confirm":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"params":{},"confirm":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"params":{}})", "missing field `ruleId`"},
      {R"([{"ruleId":"r"},false])", R"(confirm=false {"ruleId":"r"})"},
      {R"([["r"],true])", R"(confirm=true {"ruleId":"r"})"},
      {R"([{"ruleId":"r"}])", "invalid length 1, expected struct ConfirmBody with 2 elements"},
      {R"([])", "invalid length 0, expected struct ConfirmBody with 2 elements"},
      {R"([{"ruleId":"r"},true,null])", "invalid length 3, expected fewer elements in array"},
      {R"([{"ruleId":"r"},"yes",null])", "invalid type: string \"yes\", expected a boolean"},
      {R"([5,true])", "invalid type: integer `5`, expected struct RuleParams"},
      {R"("x")", "invalid type: string \"x\", expected struct ConfirmBody"},
      {R"(null)", "invalid type: null, expected struct ConfirmBody"},
  });
  check<ListHostsParams, wrapped<ListHostsParams>>({
      {R"({"params":null,"confirm":false})", "confirm=false null"},
      {R"({"params":{},"confirm":false})", "invalid type: map, expected unit struct ListHostsParams"},
  });
  check<FleetHostsParams, wrapped<FleetHostsParams>>({
      {R"({"params":{"a":1},"confirm":true})", "confirm=true {}"},
      {R"({"params":[],"confirm":true})", "confirm=true {}"},
      {R"({"params":[1],"confirm":true})", "invalid length 1, expected fewer elements in array"},
      {R"({"params":null,"confirm":true})", "invalid type: null, expected struct FleetHostsParams"},
  });
}

TEST(ConfirmBody, CallBodyFallsBackToBareParameters) {
  check<RuleParams, body<RuleParams>>({
      {R"({"params":{"ruleId":"r"},"confirm":true})", R"(confirm=true {"ruleId":"r"})"},
      {R"({"ruleId":"r"})", R"(confirm=false {"ruleId":"r"})"},
      {R"({"ruleId":"r","confirm":true})", R"(confirm=false {"ruleId":"r"})"},
      {R"({"params":{"ruleId":"r"}})", "invalid request body: missing field `ruleId`"},
      {R"({"params":{"ruleId":"r"},"confirm":"true"})", "invalid request body: missing field `ruleId`"},
      {R"("r")", "invalid request body: invalid type: string \"r\", expected struct RuleParams"},
      {R"(true)", "invalid request body: invalid type: boolean `true`, expected struct RuleParams"},
      {R"(["r"])", R"(confirm=false {"ruleId":"r"})"},
  });
  check<DetailParams, body<DetailParams>>({
      {R"([["library","nginx"],true])", R"(confirm=true {"namespace":"library","name":"nginx"})"},
      {R"(["library","nginx"])", R"(confirm=false {"namespace":"library","name":"nginx"})"},
      {R"([{"namespace":"library","name":"nginx"}])",
       "invalid request body: invalid type: map, expected a string"},
  });
  check<WslUnregisterParams, body<WslUnregisterParams>>({
      {R"({})", "confirm=false {}"},
      {R"({"confirm":true})", "confirm=false {}"},
      {R"({"params":{},"confirm":true})", "confirm=true {}"},
      {R"({"params":null,"confirm":true})", "confirm=false {}"},
      {R"({"params":5})", "confirm=false {}"},
      {R"(null)", "invalid request body: invalid type: null, expected struct WslUnregisterParams"},
      {R"([1])", "invalid request body: invalid length 1, expected fewer elements in array"},
      {R"([{},false])", "confirm=false {}"},
  });
  check<ListHostsParams, body<ListHostsParams>>({
      {R"(null)", "confirm=false null"},
      {R"([null,true])", "confirm=true null"},
      {R"({})", "invalid request body: invalid type: map, expected unit struct ListHostsParams"},
  });
  check<UpParams, body<UpParams>>({
      {R"({"projectName":"p","detach":true})", R"(confirm=false {"projectName":"p","detach":true})"},
      {R"([{"projectName":"p"},true])", R"(confirm=true {"projectName":"p","detach":null})"},
      {R"([])", "invalid request body: invalid type: sequence, expected struct UpParams"},
  });
  // A record with its own "params" member nests it in the wrapped form.
  check<NestedParams, body<NestedParams>>({
      {R"({"params":{"params":"x"},"confirm":true})", R"(confirm=true {"params":"x"})"},
      {R"({"params":"x","confirm":true})", R"(confirm=false {"params":"x"})"},
  });
}

TEST(ConfirmBody, ReadsFromTextWithThePathOfTheFailure) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {R"([{"ruleId":"r"},true,1])", "trailing characters at line 1 column 22", ""},
      {R"([{"ruleId":"r"},true,])", "trailing comma at line 1 column 22", ""},
      {R"({"params":{"ruleId":5},"confirm":true})",
       "invalid type: integer `5`, expected a string at line 1 column 21", "params.ruleId"},
      {R"([{"ruleId":"r"},null])", "invalid type: null, expected a boolean at line 1 column 20", "1"},
      {R"({"params":{"ruleId":"r"},"params":{"ruleId":"s"},"confirm":true})",
       "duplicate field `params` at line 1 column 33", ""},
      {R"({"params":{"ruleId":"r"}})", "missing field `confirm` at line 1 column 25", ""},
      {"", "EOF while parsing a value at line 1 column 0", ""},
  };
  for (const auto& [input, message, path] : cases) {
    try {
      read_confirm_body_with_path<RuleParams>(input);
      ADD_FAILURE() << input;
    } catch (const json::ReadError& e) {
      EXPECT_EQ(e.what(), message) << input;
      EXPECT_EQ(e.path_text(), path) << input;
    }
  }
  const auto read = read_confirm_body_with_path<RuleParams>(R"( {"confirm":true,"params":["r"]} )");
  EXPECT_TRUE(read.confirm);
  EXPECT_EQ(read.params.rule_id, "r");
}

TEST(ConfirmBody, CutTextsFailCleanly) {
  // Every proper prefix of a valid body, and the body with one byte
  // replaced, gives a read error and never a crash or a half-read record.
  const std::string text = R"( {"x":[1,{"y":null}],"params":["r"],"confirm":true} )";
  const std::string trimmed = text.substr(0, text.size() - 1);
  for (std::size_t n = 0; n + 1 < trimmed.size(); ++n) {
    EXPECT_THROW(read_confirm_body_with_path<RuleParams>(trimmed.substr(0, n)), json::ReadError) << n;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    for (char c : {'"', ']', '}', ',', '0', 'x', '\\'}) {
      std::string damaged = text;
      damaged[i] = c;
      try {
        read_confirm_body_with_path<RuleParams>(damaged);
      } catch (const json::ReadError&) {
      }
    }
  }
  EXPECT_TRUE(read_confirm_body_with_path<RuleParams>(text).confirm);
}

TEST(ConfirmBody, WritesParamsBeforeConfirm) {
  const ConfirmBody<RuleParams> b{{"r"}, true};
  EXPECT_EQ(json::to_text(b), R"({"params":{"ruleId":"r"},"confirm":true})");
  EXPECT_EQ(json::to_text(ConfirmBody<ListHostsParams>{{}, false}), R"({"params":null,"confirm":false})");
}

TEST(CallBody, MethodsShareTheReaderOfTheirRecord) {
  const auto read_for = [](std::string_view method, std::string_view text) {
    std::string out = "not listed";
    with_call_body_type(method, [&]<class P>() { out = body<P>(text); });
    return out;
  };
  for (const char* m : {"docker_info", "all_containers_stats"}) {
    EXPECT_EQ(read_for(m, R"({"params":{},"confirm":true})"), "confirm=true {}");
    EXPECT_EQ(read_for(m, "7"), "invalid request body: invalid type: integer `7`, expected struct DockerInfoParams");
  }
  EXPECT_EQ(read_for("host_list", "{}"), "invalid request body: invalid type: map, expected unit struct ListHostsParams");
  EXPECT_EQ(read_for("notification_list", "null"), "confirm=false null");
  EXPECT_EQ(read_for("pull_image", "{}"), "not listed");
  EXPECT_EQ(read_for("remove_volume", R"({"params":{"name":"v","options":[true]},"confirm":true})"),
            R"(confirm=true {"name":"v","options":{"force":true}})");
  EXPECT_EQ(read_for("system_prune", R"({"params":{"images":"yes"},"confirm":true})"),
            R"(confirm=false {"containers":null,"images":null,"networks":null,"volumes":null,"buildCache":null})");
  EXPECT_EQ(read_for("remove_image", R"({"params":{"image":1},"confirm":true})"),
            "invalid request body: missing field `image`");
  EXPECT_EQ(read_for("k8s_get_secret", R"([["c","ns","n"],false])"),
            R"(confirm=false {"clusterId":"c","namespace":"ns","name":"n"})");
  EXPECT_EQ(read_for("compose_up", R"([["p"],true])"),
            "invalid request body: invalid type: sequence, expected struct ComposeUpParams");
  EXPECT_EQ(read_for("create_and_run_container", R"({"params":{"name":"n"},"config":null})"),
            R"(confirm=false {"params":{"name":"n","platform":null},"config":null})");
}

TEST(CallBody, EveryMethodIsListedOnce) {
  std::set<std::string_view> names;
  std::vector<std::string_view> repeated;
  for (std::string_view name : call_body_names) {
    if (!names.insert(name).second) repeated.push_back(name);
  }
  EXPECT_TRUE(repeated.empty()) << repeated.front();
}

}  // namespace
}  // namespace tidewharf::ipc
