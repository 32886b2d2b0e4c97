// The arms of the dispatcher: one row per method that the call route
// serves. A row names the method, whether it needs the caller's
// confirmation, how it treats the host and what it runs; the parameter
// record comes from the call body table (ipc_types/call_body.hpp), so a
// method reads the same record everywhere.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/container/all_stats.hpp"
#include "core/rpc/dispatch.hpp"
#include "core/rpc/dispatch_arms.hpp"
#include "core/rpc/request_rules.hpp"
#include "ipc_types/call_body.hpp"

namespace tidewharf::core::rpc {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// --- the record each method reads ------------------------------------------

constexpr std::array<std::string_view, rpc_method_count> kMethodNames{
#define TIDEWHARF_METHOD_NAME(name) std::string_view(#name),
    TIDEWHARF_RPC_METHODS(TIDEWHARF_METHOD_NAME)
#undef TIDEWHARF_METHOD_NAME
};

using CallBodies = std::remove_cvref_t<decltype(ipc::call_body_methods)>;
constexpr std::size_t kCallBodyCount = std::tuple_size_v<CallBodies>;

constexpr std::size_t call_body_index(std::string_view name) {
  return []<std::size_t... I>(std::string_view wanted, std::index_sequence<I...>) {
    std::size_t found = kCallBodyCount;
    ((std::get<I>(ipc::call_body_methods).name == wanted ? (void)(found = I) : (void)0), ...);
    return found;
  }(name, std::make_index_sequence<kCallBodyCount>{});
}

template <RpcMethod M>
struct MethodRecord {
  static constexpr std::size_t index = call_body_index(kMethodNames[static_cast<std::size_t>(M)]);
  static_assert(index < kCallBodyCount, "a dispatched method must have its record in the call body table");
  using type = typename std::tuple_element_t<index, CallBodies>::params;
};

template <RpcMethod M>
using record_of = typename MethodRecord<M>::type;

// --- the steps every arm shares --------------------------------------------

template <class P>
ipc::ConfirmBody<P> read_body(const Json& body) {
  try {
    return ipc::read_confirm_body<P>(body);
  } catch (const ipc::InvalidRequestBody& e) {
    throw RpcDispatchError::bad_request(e.what());
  }
}

enum class Confirm { no, yes };

// How an arm treats the host:
//  - resolved: the binding applied and the host resolved; the target goes
//    to the operation;
//  - bound: the binding applied only (a header on a "none" method is
//    refused); no target;
//  - not_applied: the header is not looked at;
//  - by_row: the row's own runner decides.
enum class Host { resolved, bound, not_applied, by_row };

template <class T>
Json to_json_value(const T& value) {
  try {
    return json::to_value(value);
  } catch (const nlohmann::json::exception& e) {
    throw RpcDispatchError::serialization(e.what());
  }
}

HostTarget required_target(std::optional<HostTarget> target, const DispatchCall& call) {
  if (!target) throw RpcDispatchError::bad_request(std::string(rpc_method_name(call.method)) + " requires a host");
  return std::move(*target);
}

template <RpcMethod M, Confirm C, Host H, class Run>
asio::awaitable<json::ValueOrText> arm(DispatchCall& call) {
  using P = record_of<M>;
  ipc::ConfirmBody<P> body = read_body<P>(call.body);
  if constexpr (C == Confirm::yes) require_confirm(body.confirm);
  std::optional<HostTarget> target;
  if constexpr (H == Host::resolved) {
    auto resolved = co_await run_host_bound_call(call.context, call.descriptor, call.host);
    target = std::move(resolved);
  } else if constexpr (H == Host::bound) {
    apply_host_binding(call.descriptor, call.host);
  }
  auto pending = Run::run(call, std::move(body.params), std::move(target));
  json::ValueOrText value = co_await std::move(pending);
  co_return value;
}

// --- family operations -------------------------------------------------------

asio::awaitable<json::ValueOrText> family_call(DispatchCall& c, std::optional<HostTarget> t, ContainerRpcRequest r) {
  return c.context.dispatch_containers(required_target(std::move(t), c), std::move(r));
}
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget> t, ImageRpcRequest r) {
  return c.context.dispatch_images(required_target(std::move(t), c), std::move(r));
}
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget> t, ComposeRpcRequest r) {
  return c.context.dispatch_compose(required_target(std::move(t), c), std::move(r));
}
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget> t, VolumeRpcRequest r) {
  return c.context.dispatch_volumes(required_target(std::move(t), c), std::move(r));
}
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget> t, NetworkRpcRequest r) {
  return c.context.dispatch_networks(required_target(std::move(t), c), std::move(r));
}
// Only the ping runs without a host.
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget> t, SystemRpcRequest r) {
  if (!std::holds_alternative<SystemRpcRequest::Ping>(r.value)) t = required_target(std::move(t), c);
  return c.context.dispatch_system(std::move(t), std::move(r));
}
// The tunnel operation accepts a missing target.
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget> t, TunnelRpcRequest r) {
  return c.context.dispatch_tunnel(std::move(t), std::move(r));
}
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, WslRpcRequest r) {
  return c.context.dispatch_wsl(std::move(r));
}
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, AppleResourceRequest r) {
  return c.context.dispatch_apple_resources(std::move(r));
}
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, HubRpcRequest r) {
  return c.context.dispatch_hub(std::move(r));
}
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, NotificationRpcRequest r) {
  return c.context.dispatch_notification(std::move(r));
}
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, AlertRpcRequest r) {
  return c.context.dispatch_alerts(std::move(r));
}
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, HostRpcRequest r) {
  return c.context.dispatch_host(std::move(r));
}
asio::awaitable<Json> family_call(DispatchCall& c, std::optional<HostTarget>, FleetRpcRequest r) {
  return c.context.dispatch_fleet(std::move(r));
}

// The alternative with the record, or the empty alternative of a method
// whose record carries nothing.
template <class A, class P>
A make_alternative(P params) {
  if constexpr (requires { A{std::move(params)}; }) {
    return A{std::move(params)};
  } else {
    return A{};
  }
}

// Runs the family operation with the request alternative A of Request.
template <class Request, class A>
struct Family {
  template <class P>
  static auto run(DispatchCall& call, P params, std::optional<HostTarget> target) {
    return family_call(call, std::move(target), Request{make_alternative<A>(std::move(params))});
  }
};

template <K8sRpcRequest::Operation Op>
struct K8s {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P params, std::optional<HostTarget>) {
    return call.context.dispatch_k8s(K8sRpcRequest{Op, std::move(params)});
  }
};

// --- rows that leave the common path ----------------------------------------

// The statistics of every running container, summed by the core and
// written here; the engine's kind is asked of the engine.
struct AllContainersStats {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P, std::optional<HostTarget> target) {
    HostTarget host = required_target(std::move(target), call);
    container::ResolvedEngine engine{std::move(host.host_id), std::move(host.client), std::move(host.engine)};
    ipc::AllContainersStats stats = co_await container::engine_info_and_stats(std::move(engine), std::nullopt);
    co_return to_json_value(stats);
  }
};

// allHosts true lists the tunnels of every host: it takes no header and
// resolves nothing. Otherwise the row runs like the other tunnel rows.
struct TunnelList {
  static asio::awaitable<Json> run(DispatchCall& call, ipc::TunnelListParams params, std::optional<HostTarget>) {
    std::optional<HostTarget> target;
    if (params.all_hosts) {
      if (call.host) throw RpcDispatchError::bad_request("allHosts requires no X-Tidewharf-Host header");
    } else {
      auto resolved = co_await run_host_bound_call(call.context, call.descriptor, call.host);
      target = std::move(resolved);
    }
    auto pending = call.context.dispatch_tunnel(std::move(target), TunnelRpcRequest{TunnelRpcRequest::List{params}});
    Json value = co_await std::move(pending);
    co_return value;
  }
};

// A create under an attempt token (any text, the empty one too) goes to the
// Apple resources at once, without looking at the host; a plain create is
// the family's create on the resolved host.
template <class Request, class Create, class Attempt>
struct CreateUnlessAttempt {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P params, std::optional<HostTarget>) {
    if (params.attempt_token) {
      auto pending = family_call(call, std::nullopt, AppleResourceRequest{Attempt{std::move(params)}});
      Json value = co_await std::move(pending);
      co_return value;
    }
    auto resolved = co_await run_host_bound_call(call.context, call.descriptor, call.host);
    auto pending = family_call(call, std::move(resolved), Request{Create{std::move(params)}});
    Json value = co_await std::move(pending);
    co_return value;
  }
};

// The scanner's status and removal need the executable's settings; the
// managed-binary operations themselves come with that module.
struct TrivyBinary {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P, std::optional<HostTarget>) {
    require_capability(call.context.trivy_binary_config(), "trivy_binary_config");
    throw RpcDispatchError::other("trivy dispatch not implemented");
    co_return nullptr;
  }
};

// The scanner's folder: the data folder joined with "trivy". Nothing on
// disk is read or created.
struct TrivyDir {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P, std::optional<HostTarget>) {
    const std::filesystem::path dir = require_capability(call.context.app_data_dir(), "app_data_dir");
    co_return Json((dir / "trivy").string());
  }
};

// The scheduler operations read the task tables through the context's
// database handle; running a task at once also needs the worker's sender
// and the kinds it can run. They arrive with the scheduler module.
template <bool RunsNow>
struct Scheduler {
  template <class P>
  static asio::awaitable<Json> run(DispatchCall& call, P, std::optional<HostTarget>) {
    require_capability(call.context.scheduler_db_handle(), "scheduler_db_handle");
    if constexpr (RunsNow) {
      require_capability(call.context.scheduler_runnow_tx(), "scheduler_runnow_tx");
      require_capability(call.context.scheduler_runnable_kinds(), "scheduler_runnable_kinds");
    }
    throw RpcDispatchError::other("scheduler dispatch not implemented");
    co_return nullptr;
  }
};

// --- the table ---------------------------------------------------------------

struct Row {
  RpcMethod method;
  DispatchArm run;
};

template <RpcMethod M, Confirm C, Host H, class Run>
constexpr Row row() {
  return {M, &arm<M, C, H, Run>};
}

using M = RpcMethod;
using Cr = ContainerRpcRequest;
using Tr = TunnelRpcRequest;
using Ir = ImageRpcRequest;
using Co = ComposeRpcRequest;
using Vr = VolumeRpcRequest;
using Nr = NetworkRpcRequest;
using Sr = SystemRpcRequest;
using Ar = AppleResourceRequest;
using Wr = WslRpcRequest;
using Hb = HubRpcRequest;
using No = NotificationRpcRequest;
using Al = AlertRpcRequest;
using Ho = HostRpcRequest;
using Fl = FleetRpcRequest;
constexpr Confirm no = Confirm::no;
constexpr Confirm yes = Confirm::yes;
constexpr Host resolved = Host::resolved;
constexpr Host bound = Host::bound;
constexpr Host not_applied = Host::not_applied;
constexpr Host by_row = Host::by_row;

#define TIDEWHARF_K8S_ROW(op, record, confirmed)                                               \
  row<M::k8s_##op, (confirmed) ? yes : no, bound, K8s<K8sRpcRequest::Operation::op>>(),
#define TIDEWHARF_K8S_RECORD_CHECK(op, record, confirmed) \
  static_assert(std::is_same_v<record_of<M::k8s_##op>, ipc::record>, "k8s_" #op " reads " #record);
TIDEWHARF_K8S_OPERATIONS(TIDEWHARF_K8S_RECORD_CHECK)
#undef TIDEWHARF_K8S_RECORD_CHECK

constexpr Row kRows[] = {
    // containers, logs and statistics
    row<M::list_container, no, resolved, Family<Cr, Cr::List>>(),
    row<M::rename_container, no, resolved, Family<Cr, Cr::Rename>>(),
    row<M::start_container, no, resolved, Family<Cr, Cr::Start>>(),
    row<M::stop_container, no, resolved, Family<Cr, Cr::Stop>>(),
    row<M::restart_container, no, resolved, Family<Cr, Cr::Restart>>(),
    row<M::remove_container, yes, resolved, Family<Cr, Cr::Remove>>(),
    row<M::create_container, no, resolved, Family<Cr, Cr::Create>>(),
    row<M::create_and_run_container, no, resolved, Family<Cr, Cr::CreateAndRun>>(),
    row<M::pause_container, no, resolved, Family<Cr, Cr::Pause>>(),
    row<M::unpause_container, no, resolved, Family<Cr, Cr::Unpause>>(),
    row<M::commit_container, no, resolved, Family<Cr, Cr::Commit>>(),
    row<M::inspect_container_config, no, resolved, Family<Cr, Cr::InspectConfig>>(),
    row<M::inspect_backup_targets, no, resolved, Family<Cr, Cr::InspectBackupTargets>>(),
    row<M::preview_backup, no, resolved, Family<Cr, Cr::PreviewBackup>>(),
    row<M::fetch_logs, no, resolved, Family<Cr, Cr::FetchLogs>>(),
    row<M::all_containers_stats, no, resolved, AllContainersStats>(),
    row<M::ping_host, no, bound, Family<Sr, Sr::Ping>>(),
    // tunnels
    row<M::tunnel_status, no, bound, Family<Tr, Tr::Status>>(),
    row<M::tunnel_targets, no, resolved, Family<Tr, Tr::Targets>>(),
    row<M::tunnel_list, no, by_row, TunnelList>(),
    row<M::tunnel_close, no, resolved, Family<Tr, Tr::Close>>(),
    row<M::tunnel_close_container, no, resolved, Family<Tr, Tr::CloseContainer>>(),
    // images
    row<M::list_image, no, resolved, Family<Ir, Ir::List>>(),
    row<M::inspect_image, no, resolved, Family<Ir, Ir::Inspect>>(),
    row<M::remove_image, yes, resolved, Family<Ir, Ir::Remove>>(),
    row<M::tag_image, no, resolved, Family<Ir, Ir::Tag>>(),
    row<M::image_history, no, resolved, Family<Ir, Ir::History>>(),
    row<M::search_images, no, resolved, Family<Ir, Ir::Search>>(),
    row<M::prune_images, yes, resolved, Family<Ir, Ir::Prune>>(),
    row<M::export_image, no, resolved, Family<Ir, Ir::Export>>(),
    row<M::import_image, no, resolved, Family<Ir, Ir::Import>>(),
    // compose
    row<M::list_compose_projects, no, resolved, Family<Co, Co::List>>(),
    row<M::compose_up, no, resolved, Family<Co, Co::Up>>(),
    row<M::compose_restart, no, resolved, Family<Co, Co::Restart>>(),
    row<M::compose_stop, no, resolved, Family<Co, Co::Stop>>(),
    row<M::compose_start, no, resolved, Family<Co, Co::Start>>(),
    row<M::compose_remove, yes, resolved, Family<Co, Co::Remove>>(),
    row<M::deploy_compose_stack, no, resolved, Family<Co, Co::Deploy>>(),
    // volumes
    row<M::list_volumes, no, resolved, Family<Vr, Vr::List>>(),
    row<M::inspect_volume, no, resolved, Family<Vr, Vr::Inspect>>(),
    row<M::create_volume, no, by_row, CreateUnlessAttempt<Vr, Vr::Create, Ar::CreateVolume>>(),
    row<M::reserve_volume_create, no, resolved, Family<Vr, Vr::Reserve>>(),
    row<M::ack_volume_create_reserve, no, not_applied, Family<Ar, Ar::AckVolumeReserve>>(),
    row<M::cancel_volume_create, no, not_applied, Family<Ar, Ar::CancelVolumeCreate>>(),
    row<M::remove_volume, yes, resolved, Family<Vr, Vr::Remove>>(),
    row<M::prune_volumes, yes, resolved, Family<Vr, Vr::Prune>>(),
    // networks
    row<M::list_networks, no, resolved, Family<Nr, Nr::List>>(),
    row<M::inspect_network, no, resolved, Family<Nr, Nr::Inspect>>(),
    row<M::create_network, no, by_row, CreateUnlessAttempt<Nr, Nr::Create, Ar::CreateNetwork>>(),
    row<M::reserve_network_create, no, resolved, Family<Nr, Nr::Reserve>>(),
    row<M::ack_network_create_reserve, no, not_applied, Family<Ar, Ar::AckNetworkReserve>>(),
    row<M::cancel_network_create, no, not_applied, Family<Ar, Ar::CancelNetworkCreate>>(),
    row<M::remove_network, yes, resolved, Family<Nr, Nr::Remove>>(),
    row<M::connect_container_to_network, no, resolved, Family<Nr, Nr::Connect>>(),
    row<M::disconnect_container_from_network, no, resolved, Family<Nr, Nr::Disconnect>>(),
    // system
    row<M::system_df, no, resolved, Family<Sr, Sr::DiskUsage>>(),
    row<M::system_prune, yes, resolved, Family<Sr, Sr::Prune>>(),
    row<M::docker_info, no, resolved, Family<Sr, Sr::Info>>(),
    // the program's own WSL2 engine
    row<M::wsl_status, no, bound, Family<Wr, Wr::Status>>(),
    row<M::wsl_start, no, bound, Family<Wr, Wr::Start>>(),
    row<M::wsl_stop, no, bound, Family<Wr, Wr::Stop>>(),
    row<M::wsl_read_daemon_config, no, bound, Family<Wr, Wr::ReadDaemonConfig>>(),
    row<M::wsl_apply_daemon_config, yes, bound, Family<Wr, Wr::ApplyDaemonConfig>>(),
    row<M::wsl_resources, no, bound, Family<Wr, Wr::Resources>>(),
    row<M::wsl_unregister, yes, bound, Family<Wr, Wr::Unregister>>(),
    // Docker Hub
    row<M::hub_search, no, bound, Family<Hb, Hb::Search>>(),
    row<M::hub_image_detail, no, bound, Family<Hb, Hb::ImageDetail>>(),
    row<M::hub_image_tags, no, bound, Family<Hb, Hb::Tags>>(),
    // vulnerability scanner
    row<M::trivy_status, no, bound, TrivyBinary>(),
    row<M::trivy_remove, yes, bound, TrivyBinary>(),
    row<M::trivy_dir, no, bound, TrivyDir>(),
    // Kubernetes
    TIDEWHARF_K8S_OPERATIONS(TIDEWHARF_K8S_ROW)
    // scheduler: destructive in the catalogue, yet run without confirm
    row<M::scheduler_list, no, bound, Scheduler<false>>(),
    row<M::scheduler_upsert, no, bound, Scheduler<false>>(),
    row<M::scheduler_set_enabled, no, bound, Scheduler<false>>(),
    row<M::scheduler_run_now, no, bound, Scheduler<true>>(),
    row<M::scheduler_list_runs, no, bound, Scheduler<false>>(),
    // notification channels
    row<M::notification_list, no, bound, Family<No, No::List>>(),
    row<M::notification_create, yes, bound, Family<No, No::Create>>(),
    row<M::notification_update, yes, bound, Family<No, No::Update>>(),
    row<M::notification_delete, yes, bound, Family<No, No::Delete>>(),
    row<M::notification_send_test, no, bound, Family<No, No::SendTest>>(),
    // alert rules and events
    row<M::alert_rule_list, no, bound, Family<Al, Al::ListRules>>(),
    row<M::alert_rule_upsert, yes, bound, Family<Al, Al::UpsertRule>>(),
    row<M::alert_rule_delete, yes, bound, Family<Al, Al::DeleteRule>>(),
    row<M::alert_rule_reset, yes, bound, Family<Al, Al::ResetRule>>(),
    row<M::alert_event_list, no, bound, Family<Al, Al::ListEvents>>(),
    // saved hosts
    row<M::host_list, no, bound, Family<Ho, Ho::List>>(),
    row<M::host_create, no, bound, Family<Ho, Ho::Create>>(),
    row<M::host_update, no, bound, Family<Ho, Ho::Update>>(),
    row<M::host_delete, yes, bound, Family<Ho, Ho::Delete>>(),
    // fleet
    row<M::fleet_hosts, no, bound, Family<Fl, Fl::Hosts>>(),
    row<M::fleet_set_host_observed, no, bound, Family<Fl, Fl::SetObserved>>(),
    row<M::fleet_cached_snapshots, no, bound, Family<Fl, Fl::CachedSnapshots>>(),
};
#undef TIDEWHARF_K8S_ROW

constexpr std::array<DispatchArm, rpc_method_count> kArms = [] {
  std::array<DispatchArm, rpc_method_count> arms{};
  for (const Row& r : kRows) arms[static_cast<std::size_t>(r.method)] = r.run;
  return arms;
}();

constexpr bool rows_distinct() {
  for (std::size_t i = 0; i < std::size(kRows); ++i)
    for (std::size_t j = i + 1; j < std::size(kRows); ++j)
      if (kRows[i].method == kRows[j].method) return false;
  return true;
}
static_assert(rows_distinct(), "one row per method");
static_assert(std::size(kRows) == kCallBodyCount, "every method of the call body table has its row");

}  // namespace

DispatchArm dispatch_arm(RpcMethod method) { return kArms[static_cast<std::size_t>(method)]; }

}  // namespace tidewharf::core::rpc
