/*
 * Builds Kubernetes clients from a kubeconfig and answers the commands that list clusters and
 * contexts or register a connection. Importing and connecting share one path: the kubeconfig is
 * read on the look-up pool, a context is turned into client settings, the client is made, and it
 * is stored in the state with its context and file under a cluster id. Importing also probes the
 * server before it registers, while connecting does not. Loader and client exceptions become
 * CommandError on the way, and those raised on the pool travel back as values. The two list
 * commands register nothing.
 */
#include "gui/commands/k8s/cluster.hpp"

#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "core/async/blocking.hpp"
#include "core/error/command_error.hpp"
#include "core/host_resolver/uuid.hpp"
#include "core/k8s/api/client_config.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "core/k8s/cluster.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/commands/k8s/k3d.hpp"
#include "gui/state/state_services.hpp"
#include "json/error.hpp"
#include "platform/child_process.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

namespace asio = boost::asio;
namespace api = core::k8s::api;
using core::error::CommandError;

CommandError kubeconfig_parse_error(std::string text) {
  return CommandError(CommandError::Kind::KubeconfigParseError, std::move(text));
}
CommandError kube_client_error(std::string text) {
  return CommandError(CommandError::Kind::KubeClientError, std::move(text));
}

// Read on the look-up pool, as a host's record is: a cluster's connect waits
// for it, so it never queues behind file work. The loader's failure comes
// back as a value.
asio::awaitable<api::Kubeconfig> read_kubeconfig_on_lookup_pool(std::optional<std::string> path) {
  // The closure owns the path, since it runs on the pool and must not depend on this coroutine's
  // variables.
  auto read = [path = std::move(path)]() -> std::variant<api::Kubeconfig, CommandError> {
    try {
      return read_command_kubeconfig(path);
    } catch (const CommandError& e) {
      return e;
    }
  };
  auto read_result = co_await core::async::run_lookup(std::move(read));
  if (auto* failure = std::get_if<CommandError>(&read_result)) throw std::move(*failure);
  co_return std::get<api::Kubeconfig>(std::move(read_result));
}

// The k3d rows of the catalogue: none when k3d is missing, fails, or prints
// anything but a JSON array.
asio::awaitable<std::vector<core::k8s::K3dClusterState>> catalogue_k3d_rows(const shell::AppHandle& app) {
  std::vector<core::k8s::K3dClusterState> rows;
  const std::optional<std::filesystem::path> k3d = resolve_k3d_binary(app);
  if (!k3d) co_return rows;
  platform::ChildCommand command;
  command.program = k3d->string();
  // The output is JSON because read_k3d_cluster_rows parses it; k3d's default table would count as
  // no clusters.
  command.args = {"cluster", "list", "--output", "json"};
  std::optional<platform::CapturedRun> run;
  try {
    run = co_await platform::run_captured(std::move(command));
  } catch (const std::system_error&) {
    // A k3d that cannot start lists no clusters; the catalogue goes on.
  }
  // `run` is empty when the program could not start. After a non-zero exit the output is dropped
  // even if it would parse.
  if (!run || run->exit_code != 0) co_return rows;
  try {
    rows = core::k8s::read_k3d_cluster_rows(run->out);
  } catch (const json::Error&) {
    // Output that is no cluster list lists no clusters.
  }
  co_return rows;
}

// The API server answers "/version" with its version object.
asio::awaitable<void> probe_api_server(state::KubeClient client) {
  api::KubeRequest request;
  request.target = "/version";
  nlohmann::json version;
  std::optional<std::string> failure;
  try {
    version = co_await client.json(std::move(request));
  } catch (const api::KubeError& e) {
    failure = e.what();
  }
  if (failure) throw kube_client_error(std::move(*failure));
  // An endpoint can answer with valid JSON and still be no API server, so three string fields are
  // required; {"major": 1} fails. Each `contains` has to come before its index, because operator[]
  // on a non-const json inserts a key that is absent.
  const bool version_object = version.is_object() && version.contains("gitVersion") &&
                              version["gitVersion"].is_string() && version.contains("major") &&
                              version["major"].is_string() && version.contains("minor") && version["minor"].is_string();
  if (!version_object) throw kube_client_error("error decoding response body: not a version object");
}

}  // namespace

std::optional<std::string> kubeconfig_file_arg(const std::optional<std::string>& path) {
  // Blank follows the Unicode definition of space, so a path of nothing but such characters
  // selects the default kubeconfig.
  if (!path || platform::trim_unicode_space(*path).empty()) return std::nullopt;
  return path;
}

api::Kubeconfig read_command_kubeconfig(const std::optional<std::string>& path) {
  const std::optional<std::string> file = kubeconfig_file_arg(path);
  try {
    return file ? api::read_kubeconfig_file(*file) : api::read_default_kubeconfig();
  } catch (const api::KubeconfigError& e) {
    throw kubeconfig_parse_error(e.message());
  }
}

asio::awaitable<KubeconfigClient> kube_client_from_kubeconfig(std::optional<std::string> context,
                                                              std::optional<std::string> path) {
  const api::Kubeconfig config = co_await read_kubeconfig_on_lookup_pool(std::move(path));
  std::string name = context ? *context : config.current_context.value_or("");
  // Only an absent context falls back to the current one. A context given as an empty string skips
  // this check and goes to client_config as it is.
  if (!context && name.empty()) throw kubeconfig_parse_error("failed to determine current context");
  std::optional<api::ClientConfig> settings;
  std::optional<CommandError> failure;
  try {
    settings = api::client_config(config, name);
  } catch (const api::KubeconfigError& e) {
    failure = kubeconfig_parse_error(e.message());
  }
  if (failure) throw std::move(*failure);
  // Both limits must be set before connect, which takes the settings over by move.
  settings->connect_timeout = std::chrono::seconds(30);
  settings->io_timeout = std::chrono::seconds(295);
  std::optional<state::KubeClient> client;
  try {
    client = co_await api::KubeClient::connect(std::move(*settings));
  } catch (const api::KubeError& e) {
    // Only a credential plugin runs here: the user entry could not be used.
    failure = kubeconfig_parse_error(e.what());
  } catch (const api::KubeconfigError& e) {
    // The mapping runs crosswise to the exception names: a KubeError from connect becomes
    // KubeconfigParseError above, and a KubeconfigError becomes KubeClientError here. Callers see
    // the families that the header promises, so the two handlers can't be merged or swapped.
    failure = kube_client_error(e.what());
  }
  if (failure) throw std::move(*failure);
  // The resolved name goes back with the client, so a caller that gave no context learns which one
  // was used.
  co_return KubeconfigClient{std::move(*client), std::move(name)};
}

namespace k8s_commands {

asio::awaitable<std::string> k8s_list_clusters(const CommandContext& ctx, Invocation&) {
  std::vector<core::k8s::K3dClusterState> k3d = co_await catalogue_k3d_rows(*ctx.app);
  auto read = []() -> std::variant<std::vector<std::string>, CommandError> {
    std::vector<std::string> names;
    try {
      for (const auto& [name, context] : api::read_default_kubeconfig().contexts) names.push_back(name);
    } catch (const api::KubeconfigError& e) {
      using Kind = api::KubeconfigError::Kind;
      // A default kubeconfig that is absent, or whose place is unknown, means no contexts, and the
      // k3d rows are still listed. Any other failure, such as a file that can't be parsed, fails
      // the whole command, k3d rows included.
      if (e.kind() != Kind::PathUnknown && e.kind() != Kind::FileMissing) return kubeconfig_parse_error(e.message());
    }
    return names;
  };
  auto contexts = co_await core::async::run_lookup(std::move(read));
  if (auto* failure = std::get_if<CommandError>(&contexts)) throw std::move(*failure);
  co_return json::to_text(core::k8s::build_cluster_catalog(k3d, std::get<std::vector<std::string>>(contexts)));
}

asio::awaitable<std::string> k8s_list_kubeconfig_contexts(const CommandContext&, Invocation& inv) {
  std::optional<std::string> path = optional_arg<std::string>(inv.args(), inv.name(), "path");
  const api::Kubeconfig config = co_await read_kubeconfig_on_lookup_pool(std::move(path));
  std::vector<std::string> names;
  for (const auto& [name, context] : config.contexts) names.push_back(name);
  co_return json::to_text(names);
}

asio::awaitable<std::string> k8s_import_kubeconfig(const CommandContext& ctx, Invocation& inv) {
  const std::optional<std::string> path = optional_arg<std::string>(inv.args(), inv.name(), "path");
  const std::string context = required_arg<std::string>(inv.args(), inv.name(), "context");
  const std::optional<std::string> file = kubeconfig_file_arg(path);
  std::optional<std::string> wanted = context;
  KubeconfigClient built = co_await kube_client_from_kubeconfig(wanted, file);
  // The probe comes before the registration, so a cluster that does not answer throws here and
  // leaves no entry in the state.
  co_await probe_api_server(built.client);
  // The first eight characters of a UUID are the hex digits before its first hyphen, so
  // 1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b gives kube-1b4e28ba.
  const std::string id = "kube-" + core::host_resolver::random_uuid_v4().substr(0, 8);
  const core::k8s::K8sClusterSummary row{id, context, "kubeconfig", "running", context};
  state::K8sClusterDetails details{context, file};
  co_await state::register_k8s_cluster(ctx.state, id, std::move(built.client), std::move(details));
  co_return json::to_text(row);
}

asio::awaitable<std::string> k8s_connect_cluster(const CommandContext& ctx, Invocation& inv) {
  const std::string id = required_arg<std::string>(inv.args(), inv.name(), "clusterId");
  const std::optional<std::string> type_arg = optional_arg<std::string>(inv.args(), inv.name(), "clusterType");
  std::optional<std::string> context = optional_arg<std::string>(inv.args(), inv.name(), "context");
  const std::optional<std::string> path = optional_arg<std::string>(inv.args(), inv.name(), "path");
  // An explicit clusterType wins; otherwise the id's prefix decides, so "k3d-dev" is k3d and
  // "kube-1b4e28ba" is kubeconfig. Any type other than "k3d" takes the kubeconfig branch below.
  const std::string type = type_arg ? *type_arg : (id.starts_with("k3d-") ? "k3d" : "kubeconfig");
  std::optional<std::string> file;
  if (type == "k3d") {
    // The id doubles as the context name, as k3d writes its contexts with the same "k3d-" prefix.
    // `file` stays empty in this branch, so a path argument is ignored and the default kubeconfig
    // is read.
    if (!context) context = id;
  } else {
    file = kubeconfig_file_arg(path);
  }
  KubeconfigClient built = co_await kube_client_from_kubeconfig(context, file);
  // The context the client was built from, also when the kubeconfig's
  // current one chose it: helm reads the kubeconfig anew at each run, and
  // must act on the same cluster as the client after a change of context.
  state::K8sClusterDetails details{built.context, file};
  co_await state::register_k8s_cluster(ctx.state, id, std::move(built.client), std::move(details));
  co_return "null";
}

}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
