#pragma once

// k3d, the outside tool behind the local clusters: which executable runs
// (the managed copy in the tool folder first, else "k3d" on PATH), its
// version check, the cluster name rule, the start, stop and delete of a
// cluster, its creation with k3d's output streamed to the front-end, the
// update check and the managed copy's removal. Every run passes its
// arguments one by one (no shell), adds nothing to the environment,
// captures both outputs and waits without a time limit; exit code 0 is
// success.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/k8s/records.hpp"
#include "gui/streaming/task_stream.hpp"

namespace tidewharf::gui::commands::k8s {

// The managed k3d when something is there, else "k3d" on PATH, else none.
// Throws the tool folder's CommandError.
std::optional<std::filesystem::path> resolve_k3d_binary(const shell::AppHandle& app);
// managed when the path equals the managed path component by component.
K3dSource k3d_binary_source(const shell::AppHandle& app, const std::filesystem::path& path);
// The x.y.z after the leftmost "k3d version v"; none without one.
std::optional<std::string> parse_k3d_version(std::string_view output);
// Below 5.0.0 by semantic-version order; a version that does not parse is
// new enough.
bool k3d_version_too_old(std::string_view version);

// 1 to 64 bytes of ASCII letters, digits, "-" and ".", not starting with
// "-". Throws CommandError Other with the rule broken first.
void validate_cluster_name(std::string_view name);

// The arguments of "cluster create" for the name and configuration.
std::vector<std::string> k3d_create_args(const std::string& name, const K3dClusterConfig& config);

// "tidewharf-" and 8 lower-case hexadecimal digits.
std::string generated_cluster_name();

// The whole current version of a k3d run with "version": the number
// parse_k3d_version finds, else the trimmed output.
std::string k3d_version_text(std::string_view output);

namespace k8s_commands {
using Answer = boost::asio::awaitable<std::string>;
Answer k8s_check_k3d(const CommandContext& ctx, Invocation& inv);
// {name}
Answer k8s_start_cluster(const CommandContext& ctx, Invocation& inv);
Answer k8s_stop_cluster(const CommandContext& ctx, Invocation& inv);
// {name}: also forgets the cluster "k3d-<name>" in the state.
Answer k8s_delete_cluster(const CommandContext& ctx, Invocation& inv);
// {config, channel}: answers null once k3d runs; its lines, then "done",
// follow on the channel under ("k3d-create", name).
Answer k8s_create_cluster(const CommandContext& ctx, Invocation& inv);
Answer k8s_check_k3d_update(const CommandContext& ctx, Invocation& inv);
Answer k8s_uninstall_k3d(const CommandContext& ctx, Invocation& inv);
Answer k8s_open_k3d_dir(const CommandContext& ctx, Invocation& inv);
}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
