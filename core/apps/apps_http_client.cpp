/*
 * Fetches catalog data over HTTP with a size limit and refuses private hosts, both on redirects
 * and by the address actually connected to. `get` sets up callbacks that collect the body in a
 * shared transfer record, then awaits the streaming call. Failures before the response head become
 * request errors, later ones body errors. The process shares one client, built on first use.
 */
#include "core/apps/apps_http_client.hpp"

#include <cstdlib>
#include <memory>

namespace tidewharf::core::apps {
namespace {

namespace rh = core::registry_http;

// Accepts tabs and printable ASCII, 0x20 to 0x7e; an empty value passes.
bool validator_bytes(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return false;
  }
  return true;
}

std::string over_limit(const char* what, std::uint64_t limit) {
  return std::string(what) + ": > " + std::to_string(limit) + " bytes";
}

// What the transfer's callbacks share with the caller.
struct CatalogTransfer {
  std::string body;
  bool head_seen = false;
};

}  // namespace

std::optional<std::string> CatalogResponse::validator(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Equal lengths are needed before the loop, which indexes both names with the same `i`.
    if (key.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < key.size() && same; ++i) {
      // Setting bit 0x20 ignores the case of ASCII letters: "E" (0x45) becomes "e" (0x65).
      same = (key[i] | 0x20) == (name[i] | 0x20);
    }
    // The first header of that name decides; if its value has other bytes the result is none, and
    // later headers are not tried.
    if (same) return validator_bytes(value) ? std::optional<std::string>(value) : std::nullopt;
  }
  return std::nullopt;
}

// The resolver is kept as a pointer, so it must outlive the client.
AppsHttpClient::AppsHttpClient(rh::StreamingGetOptions options, const HostResolver& resolver)
    : options_(std::move(options)), resolver_(&resolver) {}

boost::asio::awaitable<CatalogResponse> AppsHttpClient::get(CatalogGet get) const {
  auto transfer = std::make_shared<CatalogTransfer>();
  const std::uint64_t limit = get.limit;
  const bool archive = get.archive;
  rh::StreamingGetRequest request;
  request.url = get.url;
  request.headers = std::move(get.headers);
  request.whole_request = get.whole_request;
  // Every redirect passes here because `redirect_guard` is the one that judges the next address.
  request.allow_redirect = [](std::string_view) { return true; };
  request.redirect_guard = [resolver = resolver_](std::string_view next, const std::vector<std::string>& requested) {
    return private_redirect_guard(next, requested, *resolver);
  };
  request.accept_peer = [](const rh::ConnectionEnds& ends) { return !is_private_peer(ends.remote_ip); };
  std::optional<std::uint64_t> announced;
  request.on_head = [transfer, limit, archive, &announced](unsigned, std::optional<std::uint64_t> length) {
    transfer->head_seen = true;
    // Each head starts an empty body, so bytes received before it are not counted or returned.
    transfer->body.clear();
    announced = length;
    // An announced length over the limit ends the transfer before any of that body is stored, and
    // before memory is reserved for it.
    if (length && *length > limit) {
      throw CatalogBodyError(over_limit(archive ? "archive too large" : "response too large", limit));
    }
    if (length) transfer->body.reserve(static_cast<std::size_t>(*length));
  };
  auto on_progress = std::move(get.on_progress);
  request.on_chunk = [transfer, limit, &announced, &on_progress](std::string_view chunk) {
    // Covers bodies with no announced length. The check comes before the append, so the stored
    // body never exceeds the limit; reaching it exactly is allowed.
    if (transfer->body.size() + chunk.size() > limit) throw CatalogBodyError(over_limit("archive too large", limit));
    transfer->body.append(chunk);
    if (on_progress) on_progress(transfer->body.size(), announced);
  };
  rh::StreamingGetResult result;
  try {
    // The callbacks hold references to this frame; the transfer ends before
    // the await does.
    result = co_await rh::streaming_get_on_thread(options_, std::move(request));
  } catch (const CatalogBodyError&) {
    // Rethrown unchanged, as the general handler below would otherwise wrap it in another error
    // type.
    throw;
  } catch (const rh::TransferCancelled&) {
    throw;
  } catch (const rh::PeerRefused& e) {
    if (e.redirected()) throw CatalogRequestError("redirect stopped: " + std::string(kRedirectToPrivateHost));
    throw CatalogRequestError("refusing to fetch from private/loopback host: " + e.url());
  } catch (const std::exception& e) {
    if (transfer->head_seen) throw CatalogBodyError(format_error_chain(e));
    throw CatalogRequestError(e.what());
  }
  CatalogResponse response;
  response.status = result.status;
  response.length = result.length;
  response.headers = std::move(result.headers);
  // For other statuses the body stays empty, and the caller sees only status, length and headers.
  if (result.status >= 200 && result.status <= 299) response.body = std::move(transfer->body);
  co_return response;
}

const AppsHttpClient& apps_http_client() {
  static const AppsHttpClient client = [] {
    rh::StreamingGetOptions options;
    options.user_agent = std::string(kCatalogUserAgent);
    options.connect_timeout = std::chrono::seconds(10);
    options.low_speed_time = std::chrono::seconds(30);
    options.low_speed_bytes = 1;
    // Through a proxy the connected peer would be the proxy, and `accept_peer` would judge its
    // address instead of the server's.
    options.proxy_from_environment = false;
    // An empty variable counts as unset and leaves the default certificates in place.
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) options.ca_file = ca;
    return AppsHttpClient(std::move(options));
  }();
  return client;
}

}  // namespace tidewharf::core::apps
