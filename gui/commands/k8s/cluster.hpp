#pragma once

// The cluster catalogue and the cluster connections of the desktop
// program: the k3d clusters beside the contexts of the default kubeconfig,
// the contexts of any kubeconfig, and the Kubernetes client of a context,
// registered in the state (state_services.hpp) under a cluster id for the
// Kubernetes commands (the client) and helm (the context and the file).

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/k8s/api/kubeconfig.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/state/sections.hpp"

namespace tidewharf::gui::commands::k8s {

// A client and the context it was built from (the kubeconfig's current
// context when none was asked for).
struct KubeconfigClient {
  state::KubeClient client;
  std::string context;
};

// The kubeconfig file when `path` is not blank (opened as given, untrimmed),
// else the default kubeconfig. Throws CommandError KubeconfigParseError with
// the loader's message.
core::k8s::api::Kubeconfig read_command_kubeconfig(const std::optional<std::string>& path);

// The path when it is not blank after trimming, untrimmed; else none.
std::optional<std::string> kubeconfig_file_arg(const std::optional<std::string>& path);

// A client for the context (else the current one) of the kubeconfig (as
// read_command_kubeconfig reads it), with 30 s to connect and 295 s per read
// and write; nothing is sent to the cluster. Reading the kubeconfig or
// loading the context with its cluster and user (an exec plugin's run
// included) fails with KubeconfigParseError; building the client with
// KubeClientError.
boost::asio::awaitable<KubeconfigClient> kube_client_from_kubeconfig(std::optional<std::string> context,
                                                                     std::optional<std::string> path);

namespace k8s_commands {
// No arguments: the k3d rows, then the default kubeconfig's contexts.
boost::asio::awaitable<std::string> k8s_list_clusters(const CommandContext& ctx, Invocation& inv);
// {path?}: the context names.
boost::asio::awaitable<std::string> k8s_list_kubeconfig_contexts(const CommandContext& ctx, Invocation& inv);
// {path?, context}: probes "/version", registers "kube-<8 hex digits>",
// answers its catalogue row.
boost::asio::awaitable<std::string> k8s_import_kubeconfig(const CommandContext& ctx, Invocation& inv);
// {clusterId, clusterType?, context?, path?}: registers without a request.
boost::asio::awaitable<std::string> k8s_connect_cluster(const CommandContext& ctx, Invocation& inv);
}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
