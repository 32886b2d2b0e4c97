/*
 * Asks a registry which digest a tag or digest reference stands for now. A look-up builds the base
 * URL, adds a bearer token from the token service or a Basic login, sends the HEAD and returns the
 * digest header. Failures of either request pass through the same helpers, so callers see
 * RegistryError for transport errors, bad statuses and rate limits alike. The source object holds
 * the settings and the HTTP client that its look-ups share.
 */
#include "core/image_upgrade/registry.hpp"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "core/engine/url.hpp"
#include "platform/base64.hpp"

namespace tidewharf::json {
// Expands the header's record list again, this time to instantiate; a record added to that list
// gets compiled here too.
TIDEWHARF_CORE_IMAGE_UPGRADE_REGISTRY_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::core::image_upgrade {
namespace asio = boost::asio;
using registry_http::RegistryHttpClient;
using registry_http::RegistryHttpError;
using registry_http::RegistryHttpRequest;
using registry_http::RegistryHttpResponse;

namespace {

// Accepts multi-platform lists and indexes beside a single manifest. The digest a registry reports
// belongs to the form it picks, so changing this list can change the digest for the same tag.
constexpr const char* kManifestAccept =
    "application/vnd.docker.distribution.manifest.list.v2+json, application/vnd.oci.image.index.v1+json, "
    "application/vnd.docker.distribution.manifest.v2+json";

bool is_success(unsigned status) { return status >= 200 && status <= 299; }

// Tabs and visible ASCII only: anything else makes a header unusable.
bool visible_header_text(std::string_view value) {
  // Reading as unsigned char puts bytes from 128 up above the limit instead of making them
  // negative.
  for (unsigned char c : value) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// Turns the client's exception into RegistryError, so that callers have one type to catch.
asio::awaitable<RegistryHttpResponse> send_to_registry(const RegistryHttpClient& client, RegistryHttpRequest request) {
  try {
    co_return co_await client.send(std::move(request));
  } catch (const RegistryHttpError& e) {
    throw RegistryError::http(e.what());
  }
}

asio::awaitable<std::string> public_registry_token(const RegistryHttpClient& client, const PublicRegistry& names,
                                                   const std::string& repository,
                                                   const std::optional<ipc::RegistryCredentialParams>& credential) {
  RegistryHttpRequest request;
  // The scope asks for pull rights on one repository, such as "repository:library/busybox:pull",
  // and is encoded to stay a single query value.
  request.url = names.token_service_url + "?service=" + engine::encode_query_component(names.token_service) +
                "&scope=" + engine::encode_query_component("repository:" + repository + ":pull");
  // Without a stored login the request goes out anonymously.
  if (credential) request.basic = {credential->username, ipc::registry_password(credential->credential)};
  const auto response = co_await send_to_registry(client, std::move(request));
  if (!is_success(response.status)) throw registry_error_from_response("Token request", response);
  try {
    co_return json::read_text<RegistryTokenResponse>(response.body).token;
  } catch (const json::Error& e) {
    // A successful status with an unreadable body counts as an HTTP failure, like a broken
    // transfer.
    throw RegistryError::http(std::string("error decoding response body: ") + e.what());
  }
}

}  // namespace

RegistryError::RegistryError(Kind kind, std::string text, std::optional<std::uint64_t> retry_after)
    : std::runtime_error(std::move(text)), kind_(kind), retry_after_seconds_(retry_after) {}

RegistryError RegistryError::rate_limited(std::optional<std::uint64_t> retry_after_seconds) {
  return {Kind::RateLimited, "rate limited", retry_after_seconds};
}

asio::awaitable<std::string> registry_manifest_digest(const RegistryHttpClient& client, const PublicRegistry& names,
                                                      std::string registry, std::string repository,
                                                      std::string reference,
                                                      std::optional<ipc::RegistryCredentialParams> credential) {
  // Tag or digest plays no part in the base URL; the registry field decides it.
  const std::string base = registry_base_url(ImageReference{registry, repository, reference}, names);
  RegistryHttpRequest request{.method = "HEAD",
                              .url = base + "/v2/" + repository + "/manifests/" + reference,
                              .headers = {{"Accept", kManifestAccept}}};
  // Tests the finished base URL, the same text the HEAD is sent to, so the login choice and the
  // destination can't disagree.
  if (is_public_registry(base, names)) {
    const auto token = co_await public_registry_token(client, names, repository, credential);
    // The stored login went to the token service alone; the registry's API host gets just the
    // token.
    request.headers.emplace_back("Authorization", "Bearer " + token);
  } else if (credential) {
    request.headers.emplace_back(
        "Authorization",
        "Basic " + platform::encode_base64(credential->username + ":" + ipc::registry_password(credential->credential)));
  }
  const auto response = co_await send_to_registry(client, std::move(request));
  // The status is judged before the header, so a 404 is reported as such and not as a missing
  // digest.
  if (!is_success(response.status)) throw registry_error_from_response("Registry", response);
  auto digest = response.header("Docker-Content-Digest");
  if (!digest || !visible_header_text(*digest)) throw RegistryError::message("Missing Docker-Content-Digest header");
  co_return std::move(*digest);
}

HttpRegistryDigestSource::HttpRegistryDigestSource(RegistryClientSettings settings)
    : settings_(std::move(settings)), client_(registry_http::registry_http_client(settings_.http)) {}

asio::awaitable<std::string> HttpRegistryDigestSource::manifest_digest(
    std::string registry, std::string repository, std::string reference,
    std::optional<ipc::RegistryCredentialParams> credential) const {
  // The look-up keeps references to client_ and settings_.names, so this object must outlive the
  // awaitable it returns.
  return registry_manifest_digest(client_, settings_.names, std::move(registry), std::move(repository),
                                  std::move(reference), std::move(credential));
}

RegistryError registry_error_from_response(std::string_view context, const RegistryHttpResponse& response) {
  // 503 is treated like 429, as both may carry Retry-After; their bodies are dropped.
  if (response.status == 429 || response.status == 503) {
    const auto retry_after = response.header("Retry-After");
    // Views the text held by retry_after, which must stay alive until the parse is done. A header
    // with unusable characters counts as absent.
    std::optional<std::string_view> usable;
    if (retry_after && visible_header_text(*retry_after)) usable = *retry_after;
    return RegistryError::rate_limited(parse_retry_after_seconds(usable));
  }
  return RegistryError::message(std::string(context) + " returned " + registry_http::status_text(response.status) +
                                ": " + response.body);
}

std::optional<std::uint64_t> parse_retry_after_seconds(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view text = *value;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  // Turns down a second sign or a date: "+30" gives 30, while "++30" still starts with "+" here
  // and gives none.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return std::nullopt;
  std::uint64_t seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Both checks are needed: the first catches a count too large for 64 bits, the second catches
  // trailing text as in "30s".
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}

std::shared_ptr<const RegistryDigestSource> registry_client_from_env() {
  RegistryClientSettings settings;
  // Set on top of the default settings, so the https-only redirects and the idle connections stay
  // as they are.
  settings.http.timeout = std::chrono::seconds(30);
  const char* bundle = std::getenv("SSL_CERT_FILE");
  // A variable that is set but empty is treated as unset, leaving the client's default CA file
  // setting.
  if (bundle != nullptr && *bundle != '\0') settings.http.ca_file = bundle;
  return std::make_shared<HttpRegistryDigestSource>(std::move(settings));
}

}  // namespace tidewharf::core::image_upgrade
