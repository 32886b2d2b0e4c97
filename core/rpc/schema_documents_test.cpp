#include "core/rpc/schema_documents.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/engine/events.hpp"
#include "core/rpc/catalogue.hpp"
#include "ipc_types/container.hpp"
#include "ipc_types/k8s.hpp"
#include "ipc_types/terminal.hpp"
#include "json/writer.hpp"
#include "platform/child_process.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::rpc {
namespace {

using nlohmann::ordered_json;

std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

const std::vector<std::string> entry_keys = {
    "rpc",         "path",      "cli",         "params",  "returns", "returnsDoc",
    "hostBinding", "streaming", "destructive", "guiOnly", "callable"};

std::vector<std::string> entry_keys_with(std::string extra) {
  auto keys = entry_keys;
  keys.push_back(std::move(extra));
  return keys;
}

TEST(RpcSchemaDocuments, DocumentListsTheCatalogueInOrder) {
  const auto doc = build_rpc_schema_document();
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"version", "commands"}));
  EXPECT_EQ(doc["version"], "2");
  const auto& commands = doc["commands"];
  const auto& catalogue = build_rpc_catalog();
  ASSERT_EQ(commands.size(), catalogue.size());
  auto it = catalogue.begin();
  for (const auto& command : commands) {
    const auto& d = (it++)->second;
    EXPECT_EQ(command["rpc"], d.rpc);
    EXPECT_EQ(command, rpc_schema_entry_from_descriptor(d));
  }
  EXPECT_EQ(commands.front()["rpc"], "ack_network_create_reserve");
  EXPECT_EQ(commands.back()["rpc"], "wsl_unregister");
}

TEST(RpcSchemaDocuments, OnlyTheExactFormatGivesTools) {
  const auto document = build_rpc_schema_document();
  for (std::optional<std::string_view> format : {std::optional<std::string_view>{},
                                                 {""},
                                                 {"MCP-TOOLS"},
                                                 {"mcp-tool"},
                                                 {"json"},
                                                 {"mcp-tools "}}) {
    const auto response = build_rpc_schema_response(format);
    EXPECT_EQ(response.kind, RpcSchemaResponse::Kind::Document) << format.value_or("<absent>");
    EXPECT_EQ(response.body, document);
  }
  const auto tools = build_rpc_schema_response("mcp-tools");
  EXPECT_EQ(tools.kind, RpcSchemaResponse::Kind::Tools);
  EXPECT_EQ(tools.body, build_rpc_tool_list());
}

TEST(RpcSchemaDocuments, ToolListHoldsThePlainCalls) {
  const auto tools = build_rpc_tool_list();
  ASSERT_TRUE(tools.is_array());
  EXPECT_EQ(tools.size(), 152u);
  std::set<std::string> names;
  std::string previous;
  for (const auto& tool : tools) {
    EXPECT_EQ(keys_of(tool), (std::vector<std::string>{"name", "description", "inputSchema"}));
    const auto name = tool["name"].get<std::string>();
    EXPECT_LT(previous, name);
    previous = name;
    const auto d = take_rpc_descriptor(name).value();
    EXPECT_TRUE(d.callable && !d.streaming) << name;
    EXPECT_EQ(tool["description"], d.returns_doc);
    EXPECT_EQ(tool["inputSchema"], d.params_schema());
    names.insert(name);
  }
  for (const char* absent :
       {"open_terminal_session", "pull_image", "fleet_round", "monitor_events"}) {
    EXPECT_FALSE(names.contains(absent)) << absent;
  }
  EXPECT_TRUE(names.contains("scheduler_list"));
}

TEST(RpcSchemaDocuments, EntriesOfEachKind) {
  const auto list = lookup_rpc_schema_entry("list_container").value();
  EXPECT_EQ(keys_of(list), entry_keys);
  EXPECT_EQ(list["rpc"], "list_container");
  EXPECT_EQ(list["path"], "/v1/container/list");
  EXPECT_EQ(list["cli"], "tidewharf container list");
  EXPECT_EQ(list["params"], json::schema_document<ipc::ListContainersParams>());
  EXPECT_TRUE(list["returns"].is_null());
  EXPECT_EQ(list["returnsDoc"], "List Docker containers");
  EXPECT_EQ(list["hostBinding"], "optional");
  EXPECT_EQ(list["streaming"], false);
  EXPECT_EQ(list["destructive"], false);
  EXPECT_EQ(list["guiOnly"], false);
  EXPECT_EQ(list["callable"], true);

  const auto events = lookup_rpc_schema_entry("monitor_events").value();
  EXPECT_EQ(keys_of(events), entry_keys_with("frame"));
  EXPECT_EQ(events["hostBinding"], "required");
  EXPECT_EQ(events["streaming"], true);
  EXPECT_EQ(events["callable"], false);
  EXPECT_EQ(keys_of(events["frame"]), (std::vector<std::string>{"envelope", "dataSchema"}));
  EXPECT_EQ(events["frame"]["envelope"], "StreamFrameEnvelope");
  EXPECT_EQ(events["frame"]["dataSchema"], json::schema_document<engine::DockerEvent>());

  const auto terminal = lookup_rpc_schema_entry("open_terminal_session").value();
  EXPECT_EQ(keys_of(terminal), entry_keys_with("session"));
  EXPECT_EQ(
      json::write(terminal["session"]),
      R"({"transport":"websocket","protocol":"terminal.v1","clientMessages":["input","resize","close"],)"
      R"("serverMessages":["stdout","stderr","exit","error"],"binaryEncoding":"base64"})");
  EXPECT_EQ(terminal["hostBinding"], "required");
  EXPECT_EQ(terminal["callable"], false);

  EXPECT_FALSE(lookup_rpc_schema_entry("List_container").has_value());
}

TEST(RpcSchemaDocuments, SingleMethodForms) {
  const auto entry = rpc_schema_for_method("remove_container", std::nullopt).value();
  EXPECT_EQ(entry.kind, RpcSchemaResponse::Kind::Entry);
  EXPECT_EQ(entry.body["destructive"], true);
  EXPECT_EQ(entry.body, lookup_rpc_schema_entry("remove_container").value());
  EXPECT_EQ(rpc_schema_for_method("remove_container", "json").value().kind,
            RpcSchemaResponse::Kind::Entry);

  const auto tool = rpc_schema_for_method("remove_container", "mcp-tools").value();
  EXPECT_EQ(tool.kind, RpcSchemaResponse::Kind::Tools);
  ASSERT_EQ(tool.body.size(), 1u);
  EXPECT_EQ(tool.body[0]["name"], "remove_container");
  EXPECT_EQ(tool.body[0]["description"], "Remove a Docker container");

  struct Absent {
    std::string_view rpc;
    std::optional<std::string_view> format;
  } absent[] = {{"monitor_events", "mcp-tools"},
                {"open_terminal_session", "mcp-tools"},
                {"no_such_rpc", std::nullopt},
                {"no_such_rpc", "mcp-tools"}};
  for (const auto& a : absent) {
    EXPECT_FALSE(rpc_schema_for_method(a.rpc, a.format).has_value()) << a.rpc;
  }
}

TEST(RpcSchemaDocuments, ServedTextIsCompactInMemberOrder) {
  const auto entry = rpc_schema_for_method("list_container", std::nullopt).value();
  const auto text = rpc_schema_response_text(entry);
  EXPECT_EQ(text, json::write(entry.body));
  EXPECT_TRUE(text.starts_with(
      R"({"rpc":"list_container","path":"/v1/container/list","cli":"tidewharf container list",)"
      R"("params":{"$schema":"http://json-schema.org/draft-07/schema#","title":"ListContainersParams",)"));
  EXPECT_TRUE(text.ends_with(
      R"("returns":null,"returnsDoc":"List Docker containers","hostBinding":"optional","streaming":false,)"
      R"("destructive":false,"guiOnly":false,"callable":true})"));
  EXPECT_EQ(rpc_schema_content_type, "application/json");
}

// ---- The documents as JSON Schema draft-07, checked by Python's validator.

template <class P>
bool reads_as(std::string_view text) {
  try {
    json::read_text<P>(text);
    return true;
  } catch (const json::ReadError&) {
    return false;
  }
}

// A schema with instances our own reader accepts and refuses; the schema
// must agree with the reader on every one.
struct SampleCase {
  std::string name;
  ordered_json schema;
  bool (*reads)(std::string_view);
  std::vector<std::string> valid;
  std::vector<std::string> invalid;
};

constexpr const char* check_script = R"(
import json, sys
import jsonschema
V = jsonschema.Draft7Validator
doc = json.load(open(sys.argv[1]))
for c in doc["commands"]:
    for schema in [c["params"]] + ([c["frame"]["dataSchema"]] if "frame" in c else []):
        if jsonschema.validators.validator_for(schema) is not V:
            sys.exit("not a draft-07 schema: " + c["rpc"])
        V.check_schema(schema)
for case in json.load(open(sys.argv[2])):
    v = V(case["schema"])
    for text in case["valid"]:
        errors = list(v.iter_errors(json.loads(text)))
        if errors:
            sys.exit("%s: schema refuses %s: %s" % (case["name"], text, errors[0].message))
    for text in case["invalid"]:
        if v.is_valid(json.loads(text)):
            sys.exit("%s: schema accepts %s" % (case["name"], text))
print("checked", len(doc["commands"]))
)";

std::optional<platform::CapturedRun> run_python(std::vector<std::string> args) {
  if (!platform::find_program("python3")) return std::nullopt;
  return testing::run_async(platform::run_captured({"python3", std::move(args), {}, std::nullopt}));
}

TEST(RpcSchemaDocuments, SchemasAreDraft07AndAgreeWithTheReaders) {
  const auto probe = run_python({"-c", "import jsonschema"});
  if (!probe || probe->exit_code != 0) {
    GTEST_SKIP()
        << "python3 with the jsonschema module is not available; the draft-07 check is skipped";
  }

  engine::DockerEvent event{
      "2026-01-02T03:04:05Z", "container", "start", {"abc", {{"name", "web"}}}, std::nullopt};
  const std::vector<SampleCase> cases = {
      {"list_container",
       take_rpc_descriptor("list_container")->params_schema(),
       &reads_as<ipc::ListContainersParams>,
       {"{}", R"({"all":true,"limit":5,"size":false})"},
       {R"({"all":"yes"})", R"({"limit":1.5})", "[]"}},
      {"remove_container",
       take_rpc_descriptor("remove_container")->params_schema(),
       &reads_as<ipc::RemoveContainerParams>,
       {R"({"name":"c1"})", R"({"name":"c1","options":{"v":true,"force":false}})"},
       {"{}", R"({"name":3})", R"({"name":"c1","options":{"v":"x"}})"}},
      {"create_container",
       take_rpc_descriptor("create_container")->params_schema(),
       &reads_as<ipc::CreateContainerParams>,
       {R"({"params":{"name":"web"},"config":{"Image":"alpine"}})"},
       {R"({"config":{}})", R"({"params":{},"config":{}})"}},
      {"k8s_get_pv",
       take_rpc_descriptor("k8s_get_pv")->params_schema(),
       &reads_as<ipc::K8sClusterNameParams>,
       {R"({"clusterId":"k1","name":"pv-1"})"},
       {R"({"clusterId":"k1"})", R"({"clusterId":"k1","name":null})"}},
      {"open_terminal_session",
       take_rpc_descriptor("open_terminal_session")->params_schema(),
       &reads_as<ipc::OpenTerminalSessionParams>,
       {R"({"containerId":"c1","shell":"sh","cols":80,"rows":24})"},
       {R"({"containerId":"c1","shell":"sh","cols":-1,"rows":24})", R"({"containerId":"c1"})"}},
      {"DockerEvent",
       take_rpc_descriptor("monitor_events")->frame_schema(),
       &reads_as<engine::DockerEvent>,
       {json::to_text(event)},
       {R"({"timestamp":1})"}},
  };

  ordered_json sample_json = ordered_json::array();
  for (const auto& c : cases) {
    for (const auto& text : c.valid)
      EXPECT_TRUE(c.reads(text)) << c.name << " reader refuses " << text;
    for (const auto& text : c.invalid)
      EXPECT_FALSE(c.reads(text)) << c.name << " reader accepts " << text;
    sample_json.push_back(
        {{"name", c.name}, {"schema", c.schema}, {"valid", c.valid}, {"invalid", c.invalid}});
  }

  testing::TempDir dir("tw-rpc-schema");
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  const auto script = write("check.py", check_script);
  const auto doc = write("document.json", json::write(build_rpc_schema_document()));
  const auto samples = write("samples.json", json::write(sample_json));
  const auto run = run_python({script, doc, samples});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->exit_code, 0) << run->err << run->out;
  EXPECT_EQ(run->out, "checked " + std::to_string(build_rpc_catalog().size()) + "\n");
}

}  // namespace
}  // namespace tidewharf::core::rpc
