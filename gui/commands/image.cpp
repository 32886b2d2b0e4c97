#include "gui/commands/image.hpp"

#include <utility>
#include <vector>

#include "core/engine/url.hpp"
#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/state/digest_cache.hpp"
#include "gui/state/engine_handles.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_IMAGE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands {
namespace asio = boost::asio;
using core::error::CommandError;

asio::awaitable<std::string> registry_manifest_digest(const core::image_upgrade::ImageReference& reference,
                                                      const std::optional<ipc::RegistryCredentialParams>& credentials,
                                                      const DigestCheckSettings& settings) {
  const auto client = core::registry_http::registry_http_client(settings.http);
  try {
    co_return co_await core::image_upgrade::registry_manifest_digest(client, settings.names, reference.registry,
                                                                     reference.repository, reference.reference,
                                                                     credentials);
  } catch (const core::image_upgrade::RegistryError& e) {
    const auto kind = e.kind() == core::image_upgrade::RegistryError::Kind::Http ? CommandError::Kind::HttpClientError
                                                                                 : CommandError::Kind::RegistryError;
    throw CommandError(kind, e.what());
  }
}

asio::awaitable<ImageDigestCheck> check_image_digest_upgrade(const state::AppState& state, std::string image_name,
                                                             std::string image_id,
                                                             std::optional<ipc::RegistryCredentialParams> credentials,
                                                             DigestCheckSettings settings) {
  auto engine = co_await state::current_docker_with_context(state);
  const auto client = co_await state::current_docker_client(state);
  const std::string key = state::digest_cache_key(state::docker_client_key(client), image_name, image_id);
  if (auto cached = co_await state::lookup_digest_cache(state, key)) {
    co_return ImageDigestCheck{cached->upgradable, std::move(cached->remote_digest), std::nullopt};
  }
  const auto reference = core::image_upgrade::parse_image_reference(image_name, settings.names);
  std::vector<std::string> repo_digests;
  try {
    const auto inspected = co_await engine.get_json("/images/" + core::engine::encode_path_segment(image_id) + "/json");
    if (auto it = inspected.find("RepoDigests"); it != inspected.end() && it->is_array()) {
      for (const auto& entry : *it) {
        if (entry.is_string()) repo_digests.push_back(entry.get<std::string>());
      }
    }
  } catch (const core::error::DockerError& e) {
    throw CommandError(e);
  } catch (const std::invalid_argument&) {
    throw CommandError(core::error::DockerError::api(404, std::string("No such image: ") + image_id));
  }
  std::string remote = co_await registry_manifest_digest(reference, credentials, settings);
  std::optional<std::string> local;
  bool upgradable = true;
  for (const auto& entry : repo_digests) {
    if (entry.ends_with(remote)) {
      local = entry;
      upgradable = false;
      break;
    }
  }
  if (!local && !repo_digests.empty()) local = repo_digests.front();
  co_await state::store_digest_cache(state, key, remote, upgradable);
  co_return ImageDigestCheck{upgradable, std::move(remote), std::move(local)};
}

asio::awaitable<nlohmann::ordered_json> check_image_upgrade(const state::AppState& state, const nlohmann::json& args) {
  constexpr const char* kCommand = "check_image_upgrade";
  auto name = required_arg<std::string>(args, kCommand, "imageName");
  auto id = required_arg<std::string>(args, kCommand, "imageId");
  std::optional<ipc::RegistryCredentialParams> credentials;
  if (auto it = args.find("credentials"); it != args.end() && !it->is_null()) {
    credentials = required_arg<ipc::RegistryCredentialParams>(args, kCommand, "credentials");
  }
  // A named value: the compiler mishandles a braced temporary bound to a
  // coroutine's by-value parameter.
  DigestCheckSettings settings;
  const auto result =
      co_await check_image_digest_upgrade(state, std::move(name), std::move(id), std::move(credentials), settings);
  co_return json::to_ordered(result);
}

}  // namespace tidewharf::gui::commands
