#pragma once

// helm's releases read straight from the cluster, without helm: every
// stored revision (a Secret of type helm.sh/release.v1 labelled
// owner=helm, or a ConfigMap so labelled) decoded from its packed form,
// the rows the front-end receives built from the revisions, and the four
// read commands (list, detail, history, values).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error/command_error.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/commands/k8s/helm_records.hpp"
#include "gui/state/sections.hpp"

namespace tidewharf::gui::commands::k8s {

// Unpacking stops here: a payload that unpacks to more is skipped like an
// undecodable one, since a small Secret can unpack to gigabytes.
inline constexpr std::size_t kHelmReleaseUnpackLimit = 64 * 1024 * 1024;

// Strict Base64, then one gzip stream (read through 32 KiB, at most
// kHelmReleaseUnpackLimit bytes), then the release document. None for any
// fault.
std::optional<HelmReleaseData> decode_helm_release_payload(std::string_view bytes);

// A member's text: none for absent or null; a string as itself; any other
// value as compact JSON, members in byte order at every depth.
std::optional<std::string> json_value_to_text(const nlohmann::json* value);

// The revision's config as YAML, keys in byte order; "{}\n" when there is
// none, when it is empty, or when the writer fails.
std::string helm_release_values_yaml(const HelmReleaseData& release);

K8sHelmReleaseSummary build_helm_release_row(const HelmReleaseData& release);
K8sHelmRevision build_helm_revision_row(const HelmReleaseData& release);
K8sHelmReleaseDetail build_helm_release_detail(const HelmReleaseData& release);

// "owner=helm", or "owner=helm,name=<name>".
std::string helm_release_label_selector(const std::optional<std::string>& name);

// Whether the text can be a label's value (and so a stored release's name
// label): at most 63 letters, digits, "-", "_" and ".", beginning and
// ending with a letter or digit, or empty.
bool is_label_value(std::string_view text);

// Every decodable revision: the Secrets' (in API order), then the
// ConfigMaps'; one unpaged list each, in the namespace or in all. A name
// that no label can carry finds nothing and sends nothing. Throws
// CommandError KubeClientError when either list fails.
boost::asio::awaitable<std::vector<HelmReleaseData>> read_helm_release_secrets(
    state::KubeClient client, std::optional<std::string> ns, std::optional<std::string> name);

// "Helm release '<name>' not found", of type Error.
core::error::CommandError helm_release_not_found_error(std::string_view name);

namespace k8s_commands {
// {clusterId, namespace?}
boost::asio::awaitable<std::string> k8s_helm_list_releases(const CommandContext& ctx, Invocation& inv);
// {clusterId, namespace, name}
boost::asio::awaitable<std::string> k8s_helm_get_release(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_helm_get_release_history(const CommandContext& ctx, Invocation& inv);
boost::asio::awaitable<std::string> k8s_helm_get_release_values(const CommandContext& ctx, Invocation& inv);
}  // namespace k8s_commands

}  // namespace tidewharf::gui::commands::k8s
