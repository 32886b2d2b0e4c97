#include "core/rpc/dispatch.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/error/core_api_error.hpp"
#include "core/rpc/dispatch_arms.hpp"
#include "ipc_types/call_body.hpp"
#include "testing/async.hpp"

namespace tidewharf::core::rpc {
namespace {

using nlohmann::json;

// A context that records what reached it and answers {"family": ...}. The
// host "missing" is unknown; every family the real servers run is here so
// that the dispatcher's own rules are what the tests see.
class RecordingContext : public BackendExecutionContext {
 public:
  std::vector<std::string> log;
  std::optional<std::filesystem::path> data_dir;
  bool unserialisable = false;
  std::optional<error::CoreApiError> core_error;
  std::optional<K8sRpcRequest::Operation> k8s_operation;

  boost::asio::awaitable<HostTarget> resolve_host(std::string host_id) override {
    log.push_back("resolve " + host_id);
    if (host_id == "missing") throw RpcDispatchError::unknown_host();
    co_return HostTarget{engine::EngineClient(engine::EngineEndpoint::unix_socket("/nonexistent.sock")), host_id,
                         host_resolver::DockerClient::local(host_id)};
  }

  boost::asio::awaitable<tidewharf::json::ValueOrText> dispatch_containers(HostTarget t, ContainerRpcRequest r) override {
    if (core_error) throw *core_error;
    if (unserialisable) (void)json(1).get<std::string>();
    co_return record("containers", r.value.index(), t.host_id);
  }
  boost::asio::awaitable<json> dispatch_images(HostTarget t, ImageRpcRequest r) override {
    co_return record("images", r.value.index(), t.host_id);
  }
  boost::asio::awaitable<tidewharf::json::ValueOrText> dispatch_compose(HostTarget t, ComposeRpcRequest r) override {
    co_return record("compose", r.value.index(), t.host_id);
  }
  boost::asio::awaitable<json> dispatch_volumes(HostTarget t, VolumeRpcRequest r) override {
    co_return record("volumes", r.value.index(), t.host_id);
  }
  boost::asio::awaitable<json> dispatch_networks(HostTarget t, NetworkRpcRequest r) override {
    co_return record("networks", r.value.index(), t.host_id);
  }
  boost::asio::awaitable<json> dispatch_system(std::optional<HostTarget> t, SystemRpcRequest r) override {
    co_return record("system", r.value.index(), t ? t->host_id : "-");
  }
  boost::asio::awaitable<json> dispatch_wsl(WslRpcRequest r) override { co_return record("wsl", r.value.index()); }
  boost::asio::awaitable<tidewharf::json::ValueOrText> dispatch_k8s(K8sRpcRequest r) override {
    k8s_operation = r.operation;
    co_return record("k8s", static_cast<std::size_t>(r.operation));
  }
  boost::asio::awaitable<json> dispatch_tunnel(std::optional<HostTarget> t, TunnelRpcRequest r) override {
    co_return record("tunnel", r.value.index(), t ? t->host_id : "-");
  }
  boost::asio::awaitable<json> dispatch_notification(NotificationRpcRequest r) override {
    co_return record("notification", r.value.index());
  }
  boost::asio::awaitable<json> dispatch_alerts(AlertRpcRequest r) override {
    co_return record("alerts", r.value.index());
  }
  boost::asio::awaitable<json> dispatch_host(HostRpcRequest r) override { co_return record("host", r.value.index()); }
  boost::asio::awaitable<json> dispatch_fleet(FleetRpcRequest r) override {
    co_return record("fleet", r.value.index());
  }
  boost::asio::awaitable<json> dispatch_hub(HubRpcRequest r) override { co_return record("hub", r.value.index()); }
  std::optional<std::filesystem::path> app_data_dir() override { return data_dir; }

 private:
  json record(const std::string& family, std::size_t variant, const std::string& host = "-") {
    std::string line = family + " " + std::to_string(variant) + " " + host;
    log.push_back(line);
    return json{{"ran", line}};
  }
};

// The descriptor the catalogue gives a method, as far as the dispatcher
// reads it.
RpcDescriptor descriptor(RpcMethod method, RpcHostBinding binding, bool streaming = false) {
  RpcDescriptor d;
  d.rpc = rpc_method_name(method);
  d.method = method;
  d.host_binding = binding;
  d.streaming = streaming;
  return d;
}

RpcMethod method_named(std::string_view name) {
  auto m = parse_rpc_method_name(name);
  EXPECT_TRUE(m) << name;
  return *m;
}

struct Result {
  std::optional<RpcDispatchOutcome> outcome;
  std::optional<RpcDispatchError> error;
};

Result call(std::shared_ptr<BackendExecutionContext> context, RpcMethod method, RpcHostBinding binding,
            std::optional<std::string> host, json body, bool streaming = false) {
  try {
    return {testing::run_async(
                dispatch_backend_rpc(std::move(context), descriptor(method, binding, streaming), method,
                                     std::move(host), std::move(body))),
            std::nullopt};
  } catch (const RpcDispatchError& e) {
    return {std::nullopt, e};
  }
}

// A bare body that the method's record reads: its default values written out.
json default_body(RpcMethod method) {
  json body;
  bool found = ipc::with_call_body_type(rpc_method_name(method),
                                        [&]<class P>() { body = json::parse(::tidewharf::json::to_text(P{})); });
  EXPECT_TRUE(found) << rpc_method_name(method);
  return body;
}

void expect_error(const Result& r, RpcDispatchError::Kind kind, const std::string& message) {
  ASSERT_TRUE(r.error) << (r.outcome ? r.outcome->value.text() : "");
  EXPECT_EQ(r.error->kind(), kind) << r.error->message();
  EXPECT_EQ(r.error->message(), message);
}

std::string answer(const Result& r) {
  EXPECT_TRUE(r.outcome) << (r.error ? r.error->message() : "");
  if (!r.outcome) return {};
  EXPECT_EQ(r.outcome->kind, RpcDispatchOutcome::Kind::Json);
  return r.outcome->value.value().value("ran", std::string());
}

// The methods whose arm holds the caller to confirm=true; the scheduler's
// destructive methods are the catalogue's exceptions and run without it.
const std::set<std::string> kConfirmed = {
    "remove_container", "remove_image",          "prune_images",           "compose_remove",
    "remove_volume",    "prune_volumes",         "remove_network",         "system_prune",
    "wsl_apply_daemon_config", "wsl_unregister", "trivy_remove",           "k8s_restart_deployment",
    "k8s_restart_stateful_set", "k8s_restart_daemon_set", "notification_create", "notification_update",
    "notification_delete", "alert_rule_upsert",  "alert_rule_delete",      "alert_rule_reset",
    "host_delete"};

TEST(DispatchArms, EveryCallableMethodHasAnArmAndNoOtherDoes) {
  std::set<std::string> callable;
  for (std::string_view name : ipc::call_body_names) callable.insert(std::string(name));
  for (std::size_t i = 0; i < rpc_method_count; ++i) {
    const auto method = static_cast<RpcMethod>(i);
    const std::string name(rpc_method_name(method));
    EXPECT_EQ(has_dispatch_arm(method), callable.count(name) == 1) << name;
  }
  // The families keep their rows apart: a method given a row in two of
  // them would pass the check above with the later row winning.
  EXPECT_EQ(dispatch_row_count(), callable.size());
}

TEST(DispatchArms, StreamedSessionAndRoundMethodsAnswerNotImplementedUnread) {
  struct Case {
    const char* method;
    bool streaming;
  };
  const Case cases[] = {{"pull_image", true},      {"follow_logs", true}, {"monitor_events", true},
                        {"trivy_scan", true},      {"wsl_setup", true},   {"open_terminal_session", false},
                        {"fleet_round", false}};
  for (const Case& c : cases) {
    auto context = std::make_shared<RecordingContext>();
    Result r = call(context, method_named(c.method), RpcHostBinding::none, "missing", json("not a record"),
                    c.streaming);
    ASSERT_TRUE(r.outcome) << c.method;
    EXPECT_EQ(r.outcome->kind, RpcDispatchOutcome::Kind::NotImplemented) << c.method;
    EXPECT_TRUE(context->log.empty()) << c.method;
  }
}

TEST(DispatchBody, BothFormsAreReadAndABadBodyIsTheFirstError) {
  auto context = std::make_shared<RecordingContext>();
  const RpcMethod stop = RpcMethod::stop_container;
  EXPECT_EQ(answer(call(context, stop, RpcHostBinding::optional, std::nullopt,
                        json{{"params", {{"name", "web"}}}, {"confirm", false}})),
            "containers 3 LOCALHOST");
  EXPECT_EQ(answer(call(context, stop, RpcHostBinding::optional, "h1", json{{"name", "web"}})), "containers 3 h1");

  // Neither form: the reader's error, even with a header the method refuses.
  Result bad = call(context, RpcMethod::ping_host, RpcHostBinding::none, "h1", json{{"address", 5}});
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->kind(), RpcDispatchError::Kind::BadRequest);
  EXPECT_EQ(bad.error->message().rfind("invalid request body: ", 0), 0u) << bad.error->message();
}

TEST(DispatchConfirm, ExactlyTheConfirmedMethodsRefuseABareBody) {
  for (const auto& entry : kConfirmed) EXPECT_TRUE(parse_rpc_method_name(entry)) << entry;
  for (std::string_view m : ipc::call_body_names) {
    const RpcMethod method = method_named(m);
    const std::string name(m);
    auto context = std::make_shared<RecordingContext>();
    // A header that names no host: the confirmation is checked first.
    Result r = call(context, method, RpcHostBinding::optional, "missing", default_body(method));
    const bool refused = r.error && r.error->message() == "destructive requests require confirm=true";
    EXPECT_EQ(refused, kConfirmed.count(name) == 1) << name;
    if (refused) {
      EXPECT_EQ(r.error->kind(), RpcDispatchError::Kind::BadRequest);
      EXPECT_TRUE(context->log.empty()) << name << " reached " << context->log.front();
    }
  }
}

TEST(DispatchConfirm, ConfirmedCallsRunAndTheSchedulerNeedsNoConfirm) {
  auto context = std::make_shared<RecordingContext>();
  EXPECT_EQ(answer(call(context, RpcMethod::remove_container, RpcHostBinding::optional, std::nullopt,
                        json{{"params", {{"name", "web"}}}, {"confirm", true}})),
            "containers 5 LOCALHOST");
  EXPECT_EQ(answer(call(context, RpcMethod::host_delete, RpcHostBinding::none, std::nullopt,
                        json{{"params", {{"hostId", "h"}}}, {"confirm", true}})),
            "host 3 -");
  // scheduler_upsert passes the confirmation rule and stops at the missing
  // database handle.
  Result upsert = call(context, RpcMethod::scheduler_upsert, RpcHostBinding::none, std::nullopt,
                       default_body(RpcMethod::scheduler_upsert));
  expect_error(upsert, RpcDispatchError::Kind::Other,
               "scheduler_db_handle not implemented for this BackendExecutionContext");
}

TEST(DispatchHost, BindingsAndTheirErrors) {
  struct Case {
    const char* name;
    RpcMethod method;
    RpcHostBinding binding;
    std::optional<std::string> host;
    json body;
    std::string ran;  // empty: an error
    RpcDispatchError::Kind kind = RpcDispatchError::Kind::BadRequest;
    std::string message;
  };
  const json logs = json{{"containerId", "web"}};
  const Case cases[] = {
      {"required without header", RpcMethod::fetch_logs, RpcHostBinding::required, std::nullopt, logs, "",
       RpcDispatchError::Kind::UnknownHost, "unknown host"},
      {"required with header", RpcMethod::fetch_logs, RpcHostBinding::required, "h1", logs, "containers 14 h1"},
      {"optional without header", RpcMethod::list_container, RpcHostBinding::optional, std::nullopt, json::object(),
       "containers 0 LOCALHOST"},
      {"optional, unknown host", RpcMethod::list_container, RpcHostBinding::optional, "missing", json::object(), "",
       RpcDispatchError::Kind::UnknownHost, "unknown host"},
      {"none with header", RpcMethod::ping_host, RpcHostBinding::none, "h1", json{{"address", "a"}}, "",
       RpcDispatchError::Kind::HostHeaderUnexpected, "host header is not allowed for this rpc"},
      {"none without header", RpcMethod::ping_host, RpcHostBinding::none, std::nullopt, json{{"address", "a"}},
       "system 3 -"},
      {"none on a reading Kubernetes method", RpcMethod::k8s_list_clusters, RpcHostBinding::none, "h1",
       json::object(), "", RpcDispatchError::Kind::HostHeaderUnexpected, "host header is not allowed for this rpc"},
      {"engine method bound none", RpcMethod::list_container, RpcHostBinding::none, std::nullopt, json::object(), "",
       RpcDispatchError::Kind::BadRequest, "list_container requires a host"},
      {"statistics bound none", RpcMethod::all_containers_stats, RpcHostBinding::none, std::nullopt,
       json::object(), "", RpcDispatchError::Kind::BadRequest, "all_containers_stats requires a host"},
      {"tunnel without a host", RpcMethod::tunnel_status, RpcHostBinding::none, std::nullopt, json::object(),
       "tunnel 0 -"},
      {"tunnel on the local host", RpcMethod::tunnel_targets, RpcHostBinding::optional, std::nullopt,
       json{{"containerId", "c"}}, "tunnel 1 LOCALHOST"},
      {"allHosts with header", RpcMethod::tunnel_list, RpcHostBinding::optional, "h1", json{{"allHosts", true}}, "",
       RpcDispatchError::Kind::BadRequest, "allHosts requires no X-Tidewharf-Host header"},
      {"allHosts without header", RpcMethod::tunnel_list, RpcHostBinding::optional, std::nullopt,
       json{{"allHosts", true}}, "tunnel 2 -"},
      {"one host's tunnels", RpcMethod::tunnel_list, RpcHostBinding::optional, "h1", json{{"allHosts", false}},
       "tunnel 2 h1"},
      {"create under a token ignores the host", RpcMethod::create_volume, RpcHostBinding::optional, "missing",
       json{{"name", "v"}, {"attemptToken", ""}}, "", RpcDispatchError::Kind::Other,
       "apple resource create attempts are only supported on macOS"},
      {"plain create resolves", RpcMethod::create_network, RpcHostBinding::optional, std::nullopt,
       json{{"name", "n"}}, "networks 2 LOCALHOST"},
      {"acknowledgement ignores the host", RpcMethod::ack_network_create_reserve, RpcHostBinding::optional,
       "missing", json{{"attemptToken", "t"}}, "", RpcDispatchError::Kind::Other,
       "apple resource create attempts are only supported on macOS"},
  };
  for (const Case& c : cases) {
    auto context = std::make_shared<RecordingContext>();
    Result r = call(context, c.method, c.binding, c.host, c.body);
    if (!c.ran.empty()) {
      EXPECT_EQ(answer(r), c.ran) << c.name;
    } else {
      ASSERT_TRUE(r.error) << c.name;
      EXPECT_EQ(r.error->kind(), c.kind) << c.name;
      EXPECT_EQ(r.error->message(), c.message) << c.name;
    }
  }
}

TEST(DispatchPrecedence, BodyThenConfirmThenHostThenOperation) {
  struct Case {
    const char* name;
    json body;
    std::string message;
    std::vector<std::string> reached;
  };
  const Case cases[] = {
      {"bad body", json{{"name", 1}}, "", {}},
      {"unconfirmed", json{{"name", "web"}}, "destructive requests require confirm=true", {}},
      {"confirmed, unknown host", json{{"params", {{"name", "web"}}}, {"confirm", true}}, "unknown host",
       {"resolve missing"}},
  };
  for (const Case& c : cases) {
    auto context = std::make_shared<RecordingContext>();
    Result r = call(context, RpcMethod::remove_container, RpcHostBinding::optional, "missing", c.body);
    ASSERT_TRUE(r.error) << c.name;
    if (c.message.empty()) {
      EXPECT_EQ(r.error->message().rfind("invalid request body: ", 0), 0u) << r.error->message();
    } else {
      EXPECT_EQ(r.error->message(), c.message) << c.name;
    }
    EXPECT_EQ(context->log, c.reached) << c.name;
  }
}

TEST(DispatchErrors, DefaultsMissingCapabilitiesAndCoreErrors) {
  struct Case {
    const char* method;
    RpcDispatchError::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"trivy_status", RpcDispatchError::Kind::Other,
       "trivy_binary_config not implemented for this BackendExecutionContext"},
      {"trivy_dir", RpcDispatchError::Kind::Other, "app_data_dir not implemented for this BackendExecutionContext"},
      {"scheduler_list", RpcDispatchError::Kind::Other,
       "scheduler_db_handle not implemented for this BackendExecutionContext"},
  };
  for (const Case& c : cases) {
    auto context = std::make_shared<RecordingContext>();
    const RpcMethod method = method_named(c.method);
    expect_error(call(context, method, RpcHostBinding::none, std::nullopt, default_body(method)), c.kind, c.message);
  }

  // The core's own defaults, on a context that keeps them.
  struct Bare : RecordingContext {
    boost::asio::awaitable<json> dispatch_tunnel(std::optional<HostTarget> t, TunnelRpcRequest r) override {
      return BackendExecutionContext::dispatch_tunnel(std::move(t), std::move(r));
    }
    boost::asio::awaitable<json> dispatch_notification(NotificationRpcRequest r) override {
      return BackendExecutionContext::dispatch_notification(std::move(r));
    }
    boost::asio::awaitable<json> dispatch_alerts(AlertRpcRequest r) override {
      return BackendExecutionContext::dispatch_alerts(std::move(r));
    }
    boost::asio::awaitable<json> dispatch_host(HostRpcRequest r) override {
      return BackendExecutionContext::dispatch_host(std::move(r));
    }
    boost::asio::awaitable<json> dispatch_fleet(FleetRpcRequest r) override {
      return BackendExecutionContext::dispatch_fleet(std::move(r));
    }
    boost::asio::awaitable<json> dispatch_hub(HubRpcRequest r) override {
      return BackendExecutionContext::dispatch_hub(std::move(r));
    }
  };
  const Case defaults[] = {
      {"tunnel_status", RpcDispatchError::Kind::Other, "tunnel dispatch not implemented"},
      {"notification_list", RpcDispatchError::Kind::Other, "notification dispatch not implemented"},
      {"alert_rule_list", RpcDispatchError::Kind::Other, "alerts dispatch not implemented"},
      {"host_list", RpcDispatchError::Kind::Other, "host dispatch not implemented"},
      {"hub_search", RpcDispatchError::Kind::Other, "hub dispatch not implemented"},
      {"fleet_hosts", RpcDispatchError::Kind::Semantic, "fleet observation runs in the daemon"},
  };
  for (const Case& c : defaults) {
    const RpcMethod method = method_named(c.method);
    Result r = call(std::make_shared<Bare>(), method, RpcHostBinding::none, std::nullopt, default_body(method));
    expect_error(r, c.kind, c.message);
    if (c.kind == RpcDispatchError::Kind::Semantic) {
      EXPECT_EQ(r.error->status(), 501);
      EXPECT_EQ(r.error->code(), "fleet_not_supported");
      EXPECT_FALSE(r.error->details());
    }
  }

  // Core errors that reach the dispatcher keep their kind: the statistics'
  // listing on an engine that is not there, and a family's own errors.
  auto context = std::make_shared<RecordingContext>();
  Result stats = call(context, RpcMethod::all_containers_stats, RpcHostBinding::optional, std::nullopt,
                      json::object());
  ASSERT_TRUE(stats.error);
  EXPECT_EQ(stats.error->kind(), RpcDispatchError::Kind::Core) << stats.error->message();
  context->core_error = error::CoreApiError::not_found("container web");
  expect_error(call(context, RpcMethod::start_container, RpcHostBinding::optional, std::nullopt,
                    json{{"name", "web"}}),
               RpcDispatchError::Kind::Core, "not found: container web");
  context->core_error = error::CoreApiError::invalid_param("bad name");
  expect_error(call(context, RpcMethod::start_container, RpcHostBinding::optional, std::nullopt,
                    json{{"name", "web"}}),
               RpcDispatchError::Kind::BadRequest, "invalid param: bad name");
  context->core_error.reset();
  context->unserialisable = true;
  Result r = call(context, RpcMethod::start_container, RpcHostBinding::optional, std::nullopt, json{{"name", "web"}});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->kind(), RpcDispatchError::Kind::Serialization);
}

TEST(DispatchNamed, UnknownNamesStreamsAndBodyTextOnTheCallRoute) {
  auto run = [](std::string_view name, std::optional<std::string> host, std::string_view body) {
    auto context = std::make_shared<RecordingContext>();
    Result r;
    try {
      r.outcome = testing::run_async(dispatch_named_rpc(context, name, std::move(host), body));
    } catch (const RpcDispatchError& e) {
      r.error = e;
    }
    return r;
  };
  Result unknown = run("no_such_method", std::nullopt, "{}");
  ASSERT_TRUE(unknown.outcome);
  EXPECT_EQ(unknown.outcome->kind, RpcDispatchOutcome::Kind::NotFound);

  Result streamed = run("monitor_events", "missing", "not json");
  ASSERT_TRUE(streamed.outcome);
  EXPECT_EQ(streamed.outcome->kind, RpcDispatchOutcome::Kind::NotImplemented);

  Result bad = run("list_container", std::nullopt, "{");
  ASSERT_TRUE(bad.error);
  EXPECT_EQ(bad.error->kind(), RpcDispatchError::Kind::BadRequest);
  EXPECT_EQ(bad.error->message().rfind("invalid request body: EOF while parsing", 0), 0u) << bad.error->message();

  EXPECT_EQ(answer(run("list_container", std::nullopt, R"({"params":{"all":true},"confirm":false})")),
            "containers 0 LOCALHOST");
}

TEST(DispatchTrivy, FolderIsTheDataFolderJoinedWithTrivy) {
  auto context = std::make_shared<RecordingContext>();
  context->data_dir = "/data/app.tidewharf";
  Result r = call(context, RpcMethod::trivy_dir, RpcHostBinding::none, std::nullopt, json::object());
  ASSERT_TRUE(r.outcome);
  EXPECT_EQ(r.outcome->value.value(), "/data/app.tidewharf/trivy");
}

TEST(DispatchK8s, EachMethodRunsItsOwnOperation) {
  struct Op {
    const char* method;
    K8sRpcRequest::Operation operation;
    bool confirmed;
  };
  const Op ops[] = {
#define TIDEWHARF_K8S_CASE(op, record, confirmed) {"k8s_" #op, K8sRpcRequest::Operation::op, confirmed},
      TIDEWHARF_K8S_OPERATIONS(TIDEWHARF_K8S_CASE)
#undef TIDEWHARF_K8S_CASE
  };
  EXPECT_EQ(std::size(ops), 59u);
  for (const Op& op : ops) {
    auto context = std::make_shared<RecordingContext>();
    const RpcMethod method = method_named(op.method);
    json body = json{{"params", default_body(method)}, {"confirm", op.confirmed}};
    Result r = call(context, method, RpcHostBinding::none, std::nullopt, body);
    ASSERT_TRUE(r.outcome) << op.method << ": " << (r.error ? r.error->message() : "");
    EXPECT_EQ(context->k8s_operation, op.operation) << op.method;
  }
}

}  // namespace
}  // namespace tidewharf::core::rpc
