#pragma once

// The registry's current manifest digest for a reference: one HEAD on the
// registry's v2 API, after a token request for the public registry. Stored
// logins authenticate the token request (public registry) or the HEAD
// itself (HTTP Basic, every other registry). Nothing here logs or retries.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/image_upgrade/reference.hpp"
#include "core/registry_http/registry_http.hpp"
#include "ipc_types/image_transfer.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::image_upgrade {

class RegistryError : public std::runtime_error {
 public:
  enum class Kind { RateLimited, Http, Message };

  static RegistryError rate_limited(std::optional<std::uint64_t> retry_after_seconds);
  // The HTTP client's own text.
  static RegistryError http(std::string text) { return {Kind::Http, std::move(text), std::nullopt}; }
  static RegistryError message(std::string text) { return {Kind::Message, std::move(text), std::nullopt}; }

  Kind kind() const { return kind_; }
  std::optional<std::uint64_t> retry_after_seconds() const { return retry_after_seconds_; }

 private:
  RegistryError(Kind kind, std::string text, std::optional<std::uint64_t> retry_after);
  Kind kind_;
  std::optional<std::uint64_t> retry_after_seconds_;
};

// The token service's answer; only its token is used.
struct RegistryTokenResponse {
  std::string token;
};

// The public registry's names and the client's options: settings, so that
// tests aim them at stand-ins. Redirects lead only to https. Connections
// stay open for the client's later look-ups: a run asks the same few
// registries about many references.
struct RegistryClientSettings {
  PublicRegistry names = public_registry();
  registry_http::RegistryHttpOptions http = {.redirect_protocols = "https", .idle_connections = 4};
};

// The registry's Docker-Content-Digest, exactly as sent. `registry` is a
// parsed ImageReference's. The token path is taken only when the base's
// host is exactly the public registry's API host: a look-alike that merely
// contains the public names gets its own Basic login like any registry.
// Throws RegistryError.
boost::asio::awaitable<std::string> registry_manifest_digest(
    const registry_http::RegistryHttpClient& client, const PublicRegistry& names, std::string registry,
    std::string repository, std::string reference, std::optional<ipc::RegistryCredentialParams> credential);

// The lookup behind an interface, so the checker can be given a stand-in.
class RegistryDigestSource {
 public:
  virtual ~RegistryDigestSource() = default;
  // Throws RegistryError.
  virtual boost::asio::awaitable<std::string> manifest_digest(
      std::string registry, std::string repository, std::string reference,
      std::optional<ipc::RegistryCredentialParams> credential) const = 0;
};

class HttpRegistryDigestSource : public RegistryDigestSource {
 public:
  explicit HttpRegistryDigestSource(RegistryClientSettings settings = {});
  boost::asio::awaitable<std::string> manifest_digest(
      std::string registry, std::string repository, std::string reference,
      std::optional<ipc::RegistryCredentialParams> credential) const override;

 private:
  RegistryClientSettings settings_;
  registry_http::RegistryHttpClient client_;
};

// The client of a check: each request times out after 30 seconds, and the
// CA bundle named by SSL_CERT_FILE is trusted when that is set.
std::shared_ptr<const RegistryDigestSource> registry_client_from_env();

// 429 and 503: RateLimited with the Retry-After seconds; else Message
// "<context> returned <status> <reason>: <body>".
RegistryError registry_error_from_response(std::string_view context,
                                           const registry_http::RegistryHttpResponse& response);

// An unsigned decimal count of seconds, blanks around it and one leading
// "+" allowed; none for anything else (an HTTP date included).
std::optional<std::uint64_t> parse_retry_after_seconds(std::optional<std::string_view> value);

}  // namespace tidewharf::core::image_upgrade

namespace tidewharf::json {

template <>
inline constexpr auto record<core::image_upgrade::RegistryTokenResponse> =
    record_def<core::image_upgrade::RegistryTokenResponse>(
        "RegistryTokenResponse", field("token", &core::image_upgrade::RegistryTokenResponse::token));

// Compiled once, in registry.cpp.
#define TIDEWHARF_CORE_IMAGE_UPGRADE_REGISTRY_RECORDS(X) X(core::image_upgrade::RegistryTokenResponse)
TIDEWHARF_CORE_IMAGE_UPGRADE_REGISTRY_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
