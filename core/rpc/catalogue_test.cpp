#include "core/rpc/catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/engine/events.hpp"
#include "core/rpc/catalogue_rows.hpp"
#include "core/rpc/session_description.hpp"
#include "ipc_types/call_body.hpp"
#include "ipc_types/stream.hpp"

namespace tidewharf::core::rpc {
namespace {

std::string title_of(SchemaFunction f) { return f(json::SchemaOrder::Insertion).at("title").get<std::string>(); }

std::vector<RpcDescriptor> every_row() {
  std::vector<RpcDescriptor> rows;
  for (const auto& [name, d] : build_rpc_catalog()) rows.push_back(d);
  return rows;
}

TEST(RpcCatalogue, CountsCoverTheWholeInterface) {
  const auto rows = every_row();
  const auto count = [&](auto pred) { return std::count_if(rows.begin(), rows.end(), pred); };
  EXPECT_EQ(rows.size(), 169u);
  EXPECT_EQ(count([](auto& d) { return d.host_binding == RpcHostBinding::required; }), 9);
  EXPECT_EQ(count([](auto& d) { return d.host_binding == RpcHostBinding::optional; }), 58);
  EXPECT_EQ(count([](auto& d) { return d.host_binding == RpcHostBinding::none; }), 102);
  EXPECT_EQ(count([](auto& d) { return d.destructive; }), 26);
  EXPECT_EQ(count([](auto& d) { return d.streaming; }), 16);
  EXPECT_EQ(count([](auto& d) { return d.session; }), 1);
  EXPECT_EQ(count([](auto& d) { return d.callable; }), 152);
  EXPECT_EQ(count([](auto& d) { return d.daemon_only; }), 23);
  EXPECT_EQ(count([](auto& d) { return d.gui_only; }), 0);

  // Every member of RpcMethod has exactly one row, and names and paths are unique.
  std::set<std::string_view> names, paths;
  for (const auto& d : rows) {
    EXPECT_TRUE(names.insert(d.rpc).second) << d.rpc;
    EXPECT_TRUE(paths.insert(d.path).second) << d.path;
    EXPECT_EQ(d.method, parse_rpc_method_name(d.rpc)) << d.rpc;
  }
  EXPECT_EQ(names.size(), rpc_method_count);
}

TEST(RpcCatalogue, EveryEntryKeepsTheInvariants) {
  for (const auto& [key, d] : build_rpc_catalog()) {
    SCOPED_TRACE(std::string(key));
    EXPECT_EQ(key, d.rpc);
    EXPECT_EQ(d.callable, !(d.streaming || d.session));
    EXPECT_EQ(d.frame_schema != nullptr, d.streaming);
    EXPECT_EQ(d.session_info != nullptr, d.session);
    ASSERT_NE(d.params_schema, nullptr);
    EXPECT_FALSE(d.gui_only);
    EXPECT_EQ(d.cli.substr(0, 10), "tidewharf ");
    EXPECT_FALSE(d.returns_doc.empty());
    EXPECT_EQ(d.path.substr(0, 4), "/v1/");
    const bool stream_suffix = d.path.ends_with(":stream");
    EXPECT_EQ(stream_suffix, d.streaming && d.rpc != "fleet_round");
    if (d.path.starts_with("/v1/call/")) {
      EXPECT_EQ(d.path.substr(9), d.rpc);
    }
  }
}

TEST(RpcCatalogue, OrderIsByteWiseByName) {
  const auto& map = build_rpc_catalog();
  std::vector<std::string_view> names;
  for (const auto& [name, d] : map) names.push_back(name);
  ASSERT_GE(names.size(), 6u);
  EXPECT_EQ(std::vector(names.begin(), names.begin() + 3),
            (std::vector<std::string_view>{"ack_network_create_reserve",
                                           "ack_volume_create_reserve", "alert_event_list"}));
  EXPECT_EQ(std::vector(names.end() - 3, names.end()),
            (std::vector<std::string_view>{"wsl_status", "wsl_stop", "wsl_unregister"}));

  const auto routes = list_rpc_descriptors();
  ASSERT_EQ(routes.size(), map.size());
  auto it = map.begin();
  for (const auto& r : routes) {
    const auto& d = (it++)->second;
    EXPECT_EQ(r.rpc, d.rpc);
    EXPECT_EQ(r.path, d.path);
    EXPECT_EQ(r.method, d.method);
    EXPECT_EQ(r.host_binding, d.host_binding);
    EXPECT_EQ(r.callable, d.callable);
    EXPECT_EQ(r.daemon_only, d.daemon_only);
  }
}

TEST(RpcCatalogue, LookupMatchesExactNamesOnly) {
  ASSERT_TRUE(take_rpc_descriptor("list_container").has_value());
  EXPECT_EQ(take_rpc_descriptor("list_container")->path, "/v1/container/list");
  for (std::string_view name :
       {"List_container", "list_containers", "list_container ", "", " list_container"}) {
    EXPECT_FALSE(take_rpc_descriptor(name).has_value()) << "'" << name << "'";
  }
}

// The catalogue takes every plain call's record from the call-body table,
// so a method and its dispatcher read the same body.
TEST(RpcCatalogue, CallableMethodsAreExactlyTheCallBodyTable) {
  std::set<std::string_view> callable;
  for (const auto& entry : build_rpc_catalog()) {
    const auto& name = entry.first;
    const auto& d = entry.second;
    if (!d.callable) continue;
    callable.insert(name);
    const bool listed = ipc::with_call_body_type(
        name, [&]<class P>() { EXPECT_EQ(d.params_schema(json::SchemaOrder::Insertion), json::schema_document<P>()) << name; });
    EXPECT_TRUE(listed) << name;
  }
  std::set<std::string_view> table;
  table.insert(ipc::call_body_names.begin(), ipc::call_body_names.end());
  EXPECT_EQ(callable, table);
}

TEST(RpcCatalogue, NamedMethods) {
  const auto fleet = take_rpc_descriptor("fleet_round").value();
  EXPECT_TRUE(fleet.streaming);
  EXPECT_TRUE(fleet.daemon_only);
  EXPECT_EQ(fleet.host_binding, RpcHostBinding::none);
  EXPECT_EQ(fleet.path, "/v1/fleet/round");

  const auto terminal = take_rpc_descriptor("open_terminal_session").value();
  EXPECT_TRUE(terminal.session);
  EXPECT_FALSE(terminal.callable);
  EXPECT_FALSE(terminal.streaming);
  EXPECT_EQ(terminal.host_binding, RpcHostBinding::required);
  EXPECT_EQ(terminal.frame_schema, nullptr);
  EXPECT_EQ(terminal.session_info(), (RpcSessionDescription{"websocket",
                                                            "terminal.v1",
                                                            {"input", "resize", "close"},
                                                            {"stdout", "stderr", "exit", "error"},
                                                            "base64"}));
  EXPECT_EQ(title_of(terminal.params_schema), "OpenTerminalSessionParams");

  const auto events = take_rpc_descriptor("monitor_events").value();
  EXPECT_EQ(events.params_schema(json::SchemaOrder::Insertion), json::schema_document<ipc::EventsStreamParams>());
  EXPECT_EQ(events.frame_schema(json::SchemaOrder::Insertion), json::schema_document<engine::DockerEvent>());
  EXPECT_EQ(events.path, "/v1/system/events:stream");

  for (std::string_view rpc : {"restore_container", "tunnel_create"}) {
    const auto d = take_rpc_descriptor(rpc).value();
    EXPECT_TRUE(d.destructive && d.streaming) << rpc;
  }

  struct Shared {
    std::string_view rpc;
    std::string_view record;
  };
  for (const auto& [rpc, record] : {Shared{"create_container", "CreateContainerParams"},
                                    Shared{"create_and_run_container", "CreateContainerParams"},
                                    Shared{"docker_info", "DockerInfoParams"},
                                    Shared{"all_containers_stats", "DockerInfoParams"},
                                    Shared{"alert_rule_upsert", "UpsertAlertRuleInput"}}) {
    EXPECT_EQ(title_of(take_rpc_descriptor(rpc).value().params_schema), record) << rpc;
  }

  const auto list = take_rpc_descriptor("list_container").value();
  EXPECT_EQ(list.cli, "tidewharf container list");
  EXPECT_EQ(list.returns_doc, "List Docker containers");
  const auto hub = take_rpc_descriptor("hub_image_tags").value();
  EXPECT_EQ(hub.path, "/v1/call/hub_image_tags");
  EXPECT_EQ(hub.cli, "tidewharf hub tags <namespace>/<name>");
}

// The streamed methods with their parameter and frame records.
TEST(RpcCatalogue, StreamedMethodsCarryTheirRecords) {
  struct Case {
    std::string_view rpc;
    std::string_view params;
    std::string_view frame;
  } cases[] = {
      {"backup_container", "BackupContainerParams", "ContainerBackupProgress"},
      {"restore_container", "RestoreContainerParams", "ContainerBackupProgress"},
      {"tunnel_install", "TunnelInstallParams", "TunnelInstallProgress"},
      {"tunnel_create", "TunnelCreateParams", "TunnelCreateProgress"},
      {"wsl_setup", "WslSetupParams", "WslSetupProgress"},
      {"pull_image", "PullImageParams", "PullImageProgress"},
      {"push_image", "PushImageParams", "PushImageProgress"},
      {"build_image", "BuildImageParams", "BuildImageProgress"},
      {"compose_pull", "ComposePullParams", "ComposePullProgress"},
      {"trivy_install", "TrivyInstallParams", "TrivyInstallProgress"},
      {"trivy_update", "TrivyUpdateParams", "TrivyInstallProgress"},
      {"trivy_scan", "TrivyScanParams", "TrivyScanFrame"},
      {"follow_logs", "FollowLogsParams", "LogLine"},
      {"follow_stats", "StatsStreamParams", "StatsSnapshot"},
      {"monitor_events", "EventsStreamParams", "DockerEvent"},
      {"fleet_round", "FleetRoundParams", "RoundFrame"},
  };
  for (const auto& c : cases) {
    const auto d = take_rpc_descriptor(c.rpc).value();
    EXPECT_TRUE(d.streaming) << c.rpc;
    EXPECT_EQ(title_of(d.params_schema), c.params) << c.rpc;
    EXPECT_EQ(title_of(d.frame_schema), c.frame) << c.rpc;
  }
}

TEST(RpcCatalogue, KubernetesKindsMakeTheirRows) {
  using catalogue_rows::K8sScope;
  std::size_t made = 0;
  for (const auto& kind : catalogue_rows::k8s_kind_rows()) {
    const std::string k(kind.kind);
    const bool ns = kind.scope == K8sScope::namespaced;
    struct Expect {
      const catalogue_rows::K8sMethodRow* row;
      std::string action;
      std::string cli_tail;
      std::string_view record;
    };
    std::vector<Expect> expected = {
        {&kind.list, "list", "", ns ? "K8sNamespaceOnlyParams" : "K8sClusterOnlyParams"},
        {&kind.get, "get", " <name>", ns ? "K8sNameParams" : "K8sClusterNameParams"}};
    if (kind.restart) expected.push_back({&*kind.restart, "restart", " <name>", "K8sNameParams"});
    for (const auto& e : expected) {
      const auto d = take_rpc_descriptor(e.row->rpc).value();
      SCOPED_TRACE(std::string(d.rpc));
      EXPECT_EQ(d.path, "/v1/k8s/" + k + "/" + e.action);
      EXPECT_EQ(d.cli, "tidewharf k8s " + k + " " + e.action + e.cli_tail);
      EXPECT_EQ(d.returns_doc, e.row->returns_doc);
      EXPECT_EQ(d.host_binding, RpcHostBinding::none);
      EXPECT_TRUE(d.callable);
      EXPECT_EQ(d.destructive, e.action == "restart");
      EXPECT_EQ(title_of(d.params_schema), e.record);
      ++made;
    }
  }
  EXPECT_EQ(made, 51u);

  const auto pod = take_rpc_descriptor("k8s_describe_pod").value();
  EXPECT_EQ(pod.path, "/v1/k8s/pod/get");
  EXPECT_EQ(pod.cli, "tidewharf k8s pod get <name>");
  EXPECT_EQ(pod.returns_doc, "Get the rich describe-style Pod detail.");
  EXPECT_EQ(take_rpc_descriptor("k8s_restart_deployment").value().path,
            "/v1/k8s/deployment/restart");
}

}  // namespace
}  // namespace tidewharf::core::rpc
