#pragma once

// helm, run for the front-end: the runner every helm command shares, the
// arguments that point helm at a connected cluster, the values file of an
// install or upgrade, and the ten commands that run helm (repositories,
// chart search and default values, install, upgrade, rollback, uninstall).
//
// Every helm argument list puts its options first and its positional
// texts (release names, charts, repository names, keywords) after "--":
// those texts come from the user or from documents in the cluster, and
// one beginning with "-" must reach helm as the name it is, not as an
// option.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/error/command_error.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/state/app_state.hpp"
#include "platform/temporary_file.hpp"

namespace tidewharf::gui::commands::k8s {

// Runs helm (resolve_helm_binary) once with exactly `args`: no shell,
// standard input closed, a process group of its own, the program's
// environment and folder, no time limit. Answers standard output decoded
// (bad UTF-8 replaced), untrimmed. Throws CommandError: Command "Helm is
// not installed"; IoError with the system's text when helm cannot start or
// be awaited; helm_output_error on a non-zero exit; the tool folder's
// error unchanged.
boost::asio::awaitable<std::string> run_helm_command(const shell::AppHandle& app, std::vector<std::string> args);
// The same, the output dropped.
boost::asio::awaitable<void> run_helm_for_command(const shell::AppHandle& app, std::vector<std::string> args);

// "Cluster metadata not found for '<id>'", of type Error.
core::error::CommandError cluster_metadata_not_found_error(std::string_view cluster_id);

// "--kube-context" and the cluster's context, then "--kubeconfig" and the
// file when it was connected through one; copied under the details
// table's lock. Throws cluster_metadata_not_found_error.
boost::asio::awaitable<std::vector<std::string>> helm_kube_context_args(const state::AppState& state,
                                                                        const std::string& cluster_id);

// $TMPDIR, else /tmp.
std::filesystem::path helm_values_temp_dir();

// None when the values are absent or blank; else a new file there named
// ".tmp" and six letters or digits, mode 0600, holding every byte of the
// text, removed when the file object goes. Throws CommandError IoError
// "<system text> at path <path>" (or "too many temporary files exist at
// path <folder>").
std::optional<platform::TemporaryFile> write_helm_values_temp_file(const std::optional<std::string>& values);

// Appends the cluster arguments, "--namespace" and the namespace (also
// empty), "--version" and a non-empty version, "--values" and the file's
// path.
void append_helm_release_args(std::vector<std::string>& args, std::vector<std::string> cluster_args, std::string ns,
                              std::optional<std::string> version, const platform::TemporaryFile* values);

// "--" and then the texts, so none of them is read as an option.
void append_helm_positionals(std::vector<std::string>& args, std::vector<std::string> positionals);

// "search", "repo", "--versions", "-o", "json", "--", keyword.
std::vector<std::string> build_helm_search_args(std::string keyword);

namespace k8s_commands {
boost::asio::awaitable<std::string> k8s_helm_repo_list(const CommandContext& ctx, Invocation& inv);
// {name, url}
boost::asio::awaitable<std::string> k8s_helm_repo_add(const CommandContext& ctx, Invocation& inv);
// {name}
boost::asio::awaitable<std::string> k8s_helm_repo_remove(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_helm_repo_update(const CommandContext& ctx, Invocation& inv);
// {keyword}
boost::asio::awaitable<std::string> k8s_helm_search(const CommandContext& ctx, Invocation& inv);
// {chart, version?}
boost::asio::awaitable<std::string> k8s_helm_show_values(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, releaseName, chart, version?, values?}
boost::asio::awaitable<std::string> k8s_helm_install_chart(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_helm_upgrade(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, releaseName, revision}
boost::asio::awaitable<std::string> k8s_helm_rollback(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, releaseName}
boost::asio::awaitable<std::string> k8s_helm_uninstall(const CommandContext& ctx, Invocation& inv);
}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
