#include "gui/commands/image.hpp"

#include <utility>
#include <vector>

#include "core/engine/url.hpp"
#include "gui/commands/args.hpp"
#include "gui/state/digest_cache.hpp"
#include "gui/state/engine_handles.hpp"
#include "platform/base64.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_IMAGE_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands {
namespace asio = boost::asio;
using core::error::CommandError;
using core::registry_http::RegistryHttpError;
using core::registry_http::RegistryHttpRequest;
using core::registry_http::RegistryHttpResponse;

namespace {

constexpr const char* kManifestAccept =
    "application/vnd.docker.distribution.manifest.list.v2+json, application/vnd.oci.image.index.v1+json, "
    "application/vnd.docker.distribution.manifest.v2+json";

asio::awaitable<RegistryHttpResponse> send_registry_request(const core::registry_http::RegistryHttpClient& client,
                                                            RegistryHttpRequest request) {
  try {
    co_return co_await client.send(std::move(request));
  } catch (const RegistryHttpError& e) {
    throw CommandError(CommandError::Kind::HttpClientError, e.what());
  }
}

bool is_success(unsigned status) { return status >= 200 && status <= 299; }

// A header value the check can use: tabs and visible ASCII only.
bool usable_digest_header(const std::string& value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

asio::awaitable<std::string> public_registry_token(const core::registry_http::RegistryHttpClient& client,
                                                   const std::string& repository,
                                                   const std::optional<ipc::RegistryCredentialParams>& credentials,
                                                   const DigestCheckSettings& settings) {
  RegistryHttpRequest request;
  request.url = settings.names.token_service_url + "?service=" + settings.names.token_service +
                "&scope=repository:" + repository + ":pull";
  if (credentials) request.basic = {credentials->username, ipc::registry_password(credentials->credential)};
  const auto response = co_await send_registry_request(client, std::move(request));
  if (!is_success(response.status)) throw core::registry_http::registry_error_from_response("Token request", response);
  try {
    co_return json::read_value<RegistryTokenResponse>(nlohmann::json::parse(response.body)).token;
  } catch (const std::exception& e) {
    throw CommandError(CommandError::Kind::HttpClientError, std::string("error decoding response body: ") + e.what());
  }
}

}  // namespace

asio::awaitable<std::string> registry_manifest_digest(const core::image_upgrade::ImageReference& reference,
                                                      const std::optional<ipc::RegistryCredentialParams>& credentials,
                                                      const DigestCheckSettings& settings) {
  const auto client = core::registry_http::registry_http_client(settings.http);
  const std::string base_url = core::image_upgrade::registry_base_url(reference, settings.names);
  RegistryHttpRequest request{.method = "HEAD",
                              .url = base_url + "/v2/" + reference.repository + "/manifests/" + reference.reference,
                              .headers = {{"Accept", kManifestAccept}}};
  // Only the public registry's own host gets a token: a look-alike host
  // that merely contains its names is treated as any other registry.
  if (core::image_upgrade::is_public_registry(base_url, settings.names)) {
    const auto token = co_await public_registry_token(client, reference.repository, credentials, settings);
    request.headers.emplace_back("Authorization", "Bearer " + token);
  } else if (credentials) {
    request.headers.emplace_back(
        "Authorization",
        "Basic " + platform::encode_base64(credentials->username + ":" +
                                           ipc::registry_password(credentials->credential)));
  }
  const auto response = co_await send_registry_request(client, std::move(request));
  if (!is_success(response.status)) throw core::registry_http::registry_error_from_response("Registry", response);
  auto digest = response.header("Docker-Content-Digest");
  if (!digest || !usable_digest_header(*digest)) {
    throw CommandError(CommandError::Kind::RegistryError, "Missing Docker-Content-Digest header");
  }
  co_return std::move(*digest);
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
