/*
 * Plans and runs the Kubernetes commands. plan_k8s_command turns a parsed command into either a
 * daemon call or a local answer, using one K8sResolver to settle cluster and namespace from flags,
 * environment and saved settings. Planning saves nothing and calls no daemon; run_k8s_subcommand
 * then carries out the plan, saving changed settings or sending the request and printing the reply
 * in the form the plan names. Most resource kinds share two planners and differ only in the method
 * names looked up in kK8sKind.
 */
#include "cli/commands/k8s.hpp"

#include <type_traits>

#include "cli/cli_error.hpp"
#include "cli/client.hpp"
#include "cli/commands/call.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/output/print.hpp"
#include "ipc_types/k8s.hpp"

namespace tidewharf::cli::commands {

namespace g = grammar;
using C = g::K8sCommands;

namespace {

std::string backticked(const std::string& text) { return "`" + text + "`"; }

// The list and get methods of a kind word.
struct K8sKindMethods {
  const char* list;
  const char* get;
};

// Fallback for a kind with no entry below: both names are null. k8s_call builds a std::string from
// the name, so each kind that reaches the two shared planners needs its own specialization.
template <class Kind>
inline constexpr K8sKindMethods kK8sKind{};
// The table holds names only; whether a kind takes a namespace is decided by its base class in
// plan_k8s_command.
template <>
inline constexpr K8sKindMethods kK8sKind<C::Deployment>{"k8s_list_deployments", "k8s_get_deployment"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Service>{"k8s_list_services", "k8s_get_service"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Statefulset>{"k8s_list_stateful_sets", "k8s_get_stateful_set"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Daemonset>{"k8s_list_daemon_sets", "k8s_get_daemon_set"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Job>{"k8s_list_jobs", "k8s_get_job"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Cronjob>{"k8s_list_cron_jobs", "k8s_get_cron_job"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Replicaset>{"k8s_list_replica_sets", "k8s_get_replica_set"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Ingress>{"k8s_list_ingresses", "k8s_get_ingress"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Endpoint>{"k8s_list_endpoints", "k8s_get_endpoint"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Endpointslice>{"k8s_list_endpoint_slices", "k8s_get_endpoint_slice"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Networkpolicy>{"k8s_list_network_policies", "k8s_get_network_policy"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Configmap>{"k8s_list_config_maps", "k8s_get_config_map"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Secret>{"k8s_list_secrets", "k8s_get_secret"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Pvc>{"k8s_list_pvcs", "k8s_get_pvc"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Serviceaccount>{"k8s_list_service_accounts", "k8s_get_service_account"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Role>{"k8s_list_roles", "k8s_get_role"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Rolebinding>{"k8s_list_role_bindings", "k8s_get_role_binding"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Node>{"k8s_list_nodes", "k8s_get_node"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Pv>{"k8s_list_pvs", "k8s_get_pv"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Storageclass>{"k8s_list_storage_classes", "k8s_get_storage_class"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Clusterrole>{"k8s_list_cluster_roles", "k8s_get_cluster_role"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Clusterrolebinding>{"k8s_list_cluster_role_bindings",
                                                                  "k8s_get_cluster_role_binding"};
template <>
inline constexpr K8sKindMethods kK8sKind<C::Crd>{"k8s_list_crds", "k8s_get_crd"};

// A settled pair: target() fills both members, so the planners can copy them into a request
// without further checks.
struct K8sTarget {
  std::string cluster;
  std::string ns;
};

// Settles clusters and namespaces, loading the settings file at most once
// and only when a command gets that far.
class K8sResolver {
 public:
  explicit K8sResolver(const K8sSettings& settings) : settings_(settings) {}

  // The first call loads and later ones return the same object, so a command sees one consistent
  // set of settings. The reference points into this resolver; callers that want to change
  // something copy it first.
  CliConfig& config() {
    if (!config_) config_ = settings_.load();
    return *config_;
  }

  // The settings are loaded before the precedence is applied, so this happens even when the flag
  // or the environment decides.
  std::string cluster(const std::optional<std::string>& flag) {
    const auto& sticky = config().sticky_k8s_cluster;
    return resolve_k8s_cluster(flag, settings_.env_cluster, sticky);
  }

  // The namespace flag as typed (also "" or "all"), else the cluster's
  // sticky namespace, else "default".
  K8sTarget target(const g::K8sTargetArgs& args) {
    // The cluster has to be settled first, because the sticky namespace is looked up under its id.
    K8sTarget out{cluster(args.cluster), {}};
    if (args.namespace_) {
      out.ns = *args.namespace_;
    } else {
      out.ns = sticky_namespace(out.cluster);
    }
    return out;
  }

  // Looks only at the stored entry for this cluster. With `staging` mapped to `web`, asking for
  // `staging` gives `web` and any id without an entry gives `default`.
  std::string sticky_namespace(const std::string& cluster_id) {
    const auto& stored = config().sticky_k8s_namespaces;
    const auto found = stored.find(cluster_id);
    return found == stored.end() ? std::string("default") : found->second;
  }

 private:
  // Held by reference, so the settings must outlive the resolver.
  const K8sSettings& settings_;
  // Empty until config() is first called.
  std::optional<CliConfig> config_;
};

// Wraps a request as a plan. Output is JSON unless the caller says otherwise, and confirmation
// stays at the default of planned().
template <class Params>
K8sPlan k8s_call(std::string rpc, const Params& params, K8sOutput output = K8sOutput::Json) {
  return K8sPlannedCall{planned(std::move(rpc), params), output};
}

nlohmann::json cluster_answer(const std::string& cluster_id) { return nlohmann::json{{"clusterId", cluster_id}}; }

// Built by hand so that "clusterId" comes before "namespace".
nlohmann::json namespace_answer(const std::string& cluster_id, const std::string& ns) {
  auto out = nlohmann::json::object();
  out["clusterId"] = cluster_id;
  out["namespace"] = ns;
  return out;
}

// Listing needs no cluster and leaves the settings unread; the other two subcommands load them.
K8sPlan plan_cluster(const g::K8sClusterCommands& command, K8sResolver& resolve) {
  using K = g::K8sClusterCommands;
  if (std::holds_alternative<K::List>(command.value)) return k8s_call("k8s_list_clusters", ipc::ListK8sClustersParams{});
  if (const auto* use = std::get_if<K::Use>(&command.value)) {
    // The change is made on a full copy, so the other settings survive when run_k8s_subcommand
    // writes it back. The id is stored as typed, without asking the daemon whether it exists.
    CliConfig config = resolve.config();
    config.sticky_k8s_cluster = use->cluster_id;
    return K8sLocalAnswer{std::move(config), cluster_answer(use->cluster_id)};
  }
  // The current cluster has no flag to consider: the environment comes first, then the sticky one,
  // and having neither is an error.
  return K8sLocalAnswer{std::nullopt, cluster_answer(resolve.cluster(std::nullopt))};
}

K8sPlan plan_namespace(const g::K8sNamespaceCommands& command, K8sResolver& resolve) {
  using K = g::K8sNamespaceCommands;
  if (const auto* list = std::get_if<K::List>(&command.value)) {
    // Only the cluster matters when listing namespaces, so the sticky namespace is not consulted.
    return k8s_call("k8s_list_namespaces", ipc::ListK8sNamespacesParams{resolve.cluster(list->cluster)},
                    K8sOutput::TextLines);
  }
  if (const auto* use = std::get_if<K::Use>(&command.value)) {
    // The namespace is remembered per cluster. With `--cluster a` it is stored under `a` even if
    // `b` is the sticky cluster, and the entries of other clusters stay as they are.
    const auto cluster_id = resolve.cluster(use->target.cluster);
    CliConfig config = resolve.config();
    config.sticky_k8s_namespaces[cluster_id] = use->namespace_;
    return K8sLocalAnswer{std::move(config), namespace_answer(cluster_id, use->namespace_)};
  }
  // Reports what a later command without a namespace flag would use on this cluster, including the
  // `default` fallback.
  const auto cluster_id = resolve.cluster(std::get<K::Current>(command.value).cluster);
  return K8sLocalAnswer{std::nullopt, namespace_answer(cluster_id, resolve.sticky_namespace(cluster_id))};
}

// Each subcommand resolves its target the same way and differs in the method and the extra
// parameters. After List and Get are ruled out the code takes Logs for granted; std::get would
// throw for another alternative.
K8sPlan plan_pod(const g::K8sPodCommands& command, K8sResolver& resolve) {
  using K = g::K8sPodCommands;
  if (const auto* list = std::get_if<K::List>(&command.value)) {
    const auto t = resolve.target(*list);
    return k8s_call("k8s_list_pods", ipc::K8sNamespaceOnlyParams{t.cluster, t.ns});
  }
  if (const auto* get = std::get_if<K::Get>(&command.value)) {
    const auto t = resolve.target(get->target);
    return k8s_call("k8s_describe_pod", ipc::K8sNameParams{t.cluster, t.ns, get->name});
  }
  const auto& logs = std::get<K::Logs>(command.value);
  const auto t = resolve.target(logs.target);
  ipc::K8sFetchPodLogsParams params{t.cluster, t.ns, logs.name};
  params.container = logs.container;
  // An unset switch is left as none, not false; the same goes for `timestamps` below.
  params.previous = true_or_none(logs.previous);
  params.tail_lines = logs.tail_lines;
  params.since_time = logs.since_time;
  params.timestamps = true_or_none(logs.timestamps);
  return k8s_call("k8s_fetch_pod_logs", params);
}

// The fifteen namespaced kinds, deployments and services.
K8sPlan plan_named_resource(const g::K8sNamedResourceCommands& command, const K8sKindMethods& methods,
                            K8sResolver& resolve) {
  using K = g::K8sNamedResourceCommands;
  // The method name comes from `methods`, so one body serves every kind derived from
  // K8sNamedResourceCommands.
  if (const auto* list = std::get_if<K::List>(&command.value)) {
    const auto t = resolve.target(*list);
    return k8s_call(methods.list, ipc::K8sNamespaceOnlyParams{t.cluster, t.ns});
  }
  const auto& get = std::get<K::Get>(command.value);
  const auto t = resolve.target(get.target);
  return k8s_call(methods.get, ipc::K8sNameParams{t.cluster, t.ns, get.name});
}

// The counterpart of plan_named_resource for kinds without a namespace: it asks the resolver for
// the cluster alone, so a sticky namespace has no effect here.
K8sPlan plan_cluster_scoped_resource(const g::K8sClusterScopedResourceCommands& command,
                                     const K8sKindMethods& methods, K8sResolver& resolve) {
  using K = g::K8sClusterScopedResourceCommands;
  if (const auto* list = std::get_if<K::List>(&command.value)) {
    return k8s_call(methods.list, ipc::K8sClusterOnlyParams{resolve.cluster(list->cluster)});
  }
  const auto& get = std::get<K::Get>(command.value);
  return k8s_call(methods.get, ipc::K8sClusterNameParams{resolve.cluster(get.cluster), get.name});
}

// A generic resource's cluster, and its namespace when the id is namespaced.
std::pair<std::string, std::optional<std::string>> generic_target(const std::string& api_resource,
                                                                  const g::K8sTargetArgs& args, K8sResolver& resolve) {
  // The id is checked before anything is resolved, so an unsupported resource is reported ahead of
  // a missing cluster and without loading the settings.
  const auto& entry = check_k8s_resource_id(api_resource, args.namespace_);
  // The empty second member tells a cluster-scoped request apart from one for the namespace "".
  if (entry.cluster_scoped) return {resolve.cluster(args.cluster), std::nullopt};
  auto t = resolve.target(args);
  return {std::move(t.cluster), std::move(t.ns)};
}

K8sPlan plan_generic_resource(const g::K8sGenericResourceCommands& command, K8sResolver& resolve) {
  using K = g::K8sGenericResourceCommands;
  if (const auto* list = std::get_if<K::List>(&command.value)) {
    auto [cluster_id, ns] = generic_target(list->api_resource, list->target, resolve);
    return k8s_call("k8s_list_resource", ipc::K8sResourceListParams{std::move(cluster_id), list->api_resource,
                                                                      std::move(ns)});
  }
  const auto& yaml = std::get<K::Yaml>(command.value);
  auto [cluster_id, ns] = generic_target(yaml.api_resource, yaml.target, resolve);
  // With --json the whole reply is printed; otherwise only the text under "yaml" is.
  return k8s_call("k8s_get_resource_yaml",
                  ipc::K8sResourceYamlParams{std::move(cluster_id), yaml.api_resource, std::move(ns), yaml.name},
                  yaml.json ? K8sOutput::Json : K8sOutput::Yaml);
}

}  // namespace

// Flag, then environment, then sticky setting. Presence decides, not content: an empty flag still
// beats the other two.
std::string resolve_k8s_cluster(const std::optional<std::string>& flag, const std::optional<std::string>& env,
                                const std::optional<std::string>& sticky) {
  if (flag) return *flag;
  if (env) return *env;
  if (sticky) return *sticky;
  throw CliError::other("no Kubernetes cluster selected; pass --cluster or run `tidewharf k8s cluster use`");
}

const ipc::AllowedApiResource& check_k8s_resource_id(const std::string& id,
                                                     const std::optional<std::string>& namespace_flag) {
  const auto* entry = ipc::find_allowed_api_resource(id);
  if (entry == nullptr) {
    // The bare word `pods` gets its own message because the full id to type is known; other
    // unknown ids are just named.
    if (id == "pods") {
      throw CliError::other("unsupported Kubernetes resource `pods`; use canonical resource ID `pods.core/v1`");
    }
    throw CliError::other("unsupported Kubernetes resource " + backticked(id));
  }
  // Any given namespace is refused here, even an empty one, instead of being dropped silently.
  if (entry->cluster_scoped && namespace_flag) {
    throw CliError::other("namespace is not allowed for cluster-scoped resource " + backticked(id));
  }
  return *entry;
}

// The resolver lives for this one call, so each plan starts from freshly loaded settings. The
// settings are read through settings.load, which lets a caller supply its own loader.
K8sPlan plan_k8s_command(const g::K8sCommands& command, const K8sSettings& settings) {
  K8sResolver resolve(settings);
  return std::visit(
      [&](const auto& c) -> K8sPlan {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::Cluster>) {
          return plan_cluster(c, resolve);
        } else if constexpr (std::is_same_v<T, C::Namespace>) {
          return plan_namespace(c, resolve);
        } else if constexpr (std::is_same_v<T, C::Overview>) {
          const auto t = resolve.target(c);
          return k8s_call("k8s_get_overview", ipc::K8sOverviewParams{t.cluster, t.ns});
        } else if constexpr (std::is_same_v<T, C::Pod>) {
          return plan_pod(c, resolve);
        } else if constexpr (std::is_same_v<T, C::Event>) {
          // std::get relies on List being the subcommand in use; the API resource branch does the
          // same.
          const auto& list = std::get<g::K8sEventCommands::List>(c.value);
          const auto t = resolve.target(list.target);
          return k8s_call("k8s_list_events",
                          ipc::K8sEventsParams{t.cluster, t.ns, list.event_type, list.involved_kind});
        } else if constexpr (std::is_same_v<T, C::ApiResource>) {
          const auto& list = std::get<g::K8sApiResourceCommands::List>(c.value);
          return k8s_call("k8s_list_api_resources", ipc::K8sApiResourceListParams{resolve.cluster(list.cluster)});
        } else if constexpr (std::is_same_v<T, C::Resource>) {
          return plan_generic_resource(c, resolve);
        } else if constexpr (std::is_base_of_v<g::K8sNamedResourceCommands, T>) {
          // The test is for a base class, not an exact type, because the kinds share one command
          // shape. T stays the concrete kind, which is what picks its method names.
          return plan_named_resource(c, kK8sKind<T>, resolve);
        } else {
          // A command that fits neither shape and has no branch above stops the build here instead
          // of being planned wrongly.
          static_assert(std::is_base_of_v<g::K8sClusterScopedResourceCommands, T>);
          return plan_cluster_scoped_resource(c, kK8sKind<T>, resolve);
        }
      },
      command.value);
}

// The result refers to text inside `reply`, so the reply must stay alive while it is used. A reply
// that is no object, or whose "yaml" is missing or not a string, throws.
const std::string& k8s_yaml_text(const nlohmann::json& reply) {
  if (reply.is_object()) {
    const auto found = reply.find("yaml");
    if (found != reply.end() && found->is_string()) return found->get_ref<const std::string&>();
  }
  throw CliError::other("k8s_get_resource_yaml response is missing yaml");
}

void run_k8s_subcommand(const g::K8sCommands& command, const std::optional<std::string>& host, bool pretty) {
  // The loader is passed as a function and not called here, so a command that needs no settings
  // does not read them.
  const K8sSettings settings{load_cli_config, utf8_env(kK8sClusterEnv)};
  const auto plan = plan_k8s_command(command, settings);
  if (const auto* local = std::get_if<K8sLocalAnswer>(&plan)) {
    // Saving comes before printing, so a save that throws leaves no answer suggesting the change
    // was kept.
    if (local->save) save_cli_config(*local->save);
    // Local answers are compact whatever `pretty` says; it affects only daemon replies.
    output::print_json_compact(local->reply);
    return;
  }
  const auto& call = std::get<K8sPlannedCall>(plan);
  const auto reply = call_with_params(call.call.rpc, call.call.params, call.call.confirm, host);
  // TextLines and Json both honour `pretty`, each through its own printer, while Yaml prints the
  // extracted text unchanged by it.
  switch (call.output) {
    case K8sOutput::Json: output::print_json(reply, pretty); break;
    case K8sOutput::TextLines: output::print_line(output::format_json_output(reply, pretty)); break;
    case K8sOutput::Yaml: output::print_line(k8s_yaml_text(reply)); break;
  }
}

}  // namespace tidewharf::cli::commands
