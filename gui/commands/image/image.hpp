#pragma once

// Whether the registry holds a newer image under a local image's
// reference: the registry's manifest digest for the reference against the
// repository digests the engine recorded, remembered for an hour.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/image_upgrade/registry.hpp"
#include "core/registry_http/registry_http.hpp"
#include "gui/commands/command_table.hpp"
#include "gui/state/app_state.hpp"
#include "ipc_types/image_transfer.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

struct ImageDigestCheck {
  bool upgradable = false;
  std::optional<std::string> remote_digest;
  // Null when the answer came from the cache.
  std::optional<std::string> local_digest;
};

// The load's options; absent and null mean false.
struct ImportImageOptions {
  std::optional<bool> quiet;
};

using DigestCheckSettings = core::image_upgrade::RegistryClientSettings;

// The registry's "Docker-Content-Digest" for the reference's manifest (list
// or index first), asking the token service first for the public registry.
// Throws CommandError HttpClientError or RegistryError.
boost::asio::awaitable<std::string> registry_manifest_digest(
    const core::image_upgrade::ImageReference& reference, const std::optional<ipc::RegistryCredentialParams>& credentials,
    const DigestCheckSettings& settings);

// Throws CommandError: the engine connection's error as is, DockerApiError
// when the image cannot be inspected, registry_manifest_digest's errors.
// A failure leaves the cache as it was.
boost::asio::awaitable<ImageDigestCheck> check_image_digest_upgrade(
    const state::AppState& state, std::string image_name, std::string image_id,
    std::optional<ipc::RegistryCredentialParams> credentials, DigestCheckSettings settings);

// {"imageName", "imageId", "credentials"?}: the check as
// {"upgradable", "remote_digest", "local_digest"}.
boost::asio::awaitable<nlohmann::ordered_json> check_image_upgrade(const state::AppState& state,
                                                                   const nlohmann::json& args);

// The local image commands, over the core's image operations: the engine's
// records as the core models write them, the program's own records in
// snake_case.
namespace image_commands {
using Answer = boost::asio::awaitable<std::string>;
Answer list_image(const CommandContext& ctx, Invocation& inv);
Answer inspect_image(const CommandContext& ctx, Invocation& inv);
Answer tag_image(const CommandContext& ctx, Invocation& inv);
Answer remove_image(const CommandContext& ctx, Invocation& inv);
Answer prune_images(const CommandContext& ctx, Invocation& inv);
Answer image_history(const CommandContext& ctx, Invocation& inv);
Answer search_images(const CommandContext& ctx, Invocation& inv);
// The archive goes to a new file beside `save_path`, renamed over it once
// complete: a failed export leaves a file that was there as it was.
Answer export_image(const CommandContext& ctx, Invocation& inv);
Answer import_image(const CommandContext& ctx, Invocation& inv);
// {total, size, in_use}: the engine's images, their summed sizes, and how
// many a running container uses.
Answer get_image_stats(const CommandContext& ctx, Invocation& inv);
Answer clear_digest_cache(const CommandContext& ctx, Invocation& inv);
Answer check_image_upgrade(const CommandContext& ctx, Invocation& inv);
}  // namespace image_commands

}  // namespace tidewharf::gui::commands

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::ImportImageOptions> = record_def<gui::commands::ImportImageOptions>(
    "ImportImageOptions", field("quiet", &gui::commands::ImportImageOptions::quiet));


template <>
inline constexpr auto record<gui::commands::ImageDigestCheck> = record_def<gui::commands::ImageDigestCheck>(
    "ImageDigestCheck", field("upgradable", &gui::commands::ImageDigestCheck::upgradable),
    field("remote_digest", &gui::commands::ImageDigestCheck::remote_digest),
    field("local_digest", &gui::commands::ImageDigestCheck::local_digest));

// Compiled once, in image.cpp.
#define TIDEWHARF_GUI_COMMANDS_IMAGE_RECORDS(X) \
  X(gui::commands::ImageDigestCheck)            \
  X(gui::commands::ImportImageOptions)
TIDEWHARF_GUI_COMMANDS_IMAGE_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
