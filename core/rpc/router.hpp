#pragma once

// The local HTTP router both local servers answer through: the fixed routes
// (ping, schema document, schema entry, the call route), one route per
// catalogue path, the activity layers and the bearer-token check in front of
// every registered route. The router works on plain request and response
// values; the server (server_task.hpp) moves them on and off the socket.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/rpc/body_chunk.hpp"
#include "core/rpc/descriptor.hpp"
#include "core/rpc/dispatch_outcome.hpp"
#include "core/rpc/host_header.hpp"

namespace tidewharf::core::websocket {
class FrameSocket;
}  // namespace tidewharf::core::websocket

namespace tidewharf::core::rpc {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  // The method as sent ("GET", "POST", "HEAD", ...).
  std::string method;
  // The request target: the path and the query, undecoded.
  std::string target;
  std::vector<HttpHeader> headers;
  std::string body;

  // The first value of a header, names compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// The body of a streamed answer, pulled a chunk at a time; none ends it.
// The server stops pulling (and drops the source) when the client goes.
using BodySource = std::function<boost::asio::awaitable<std::optional<BodyChunk>>()>;

// What runs on a connection once it has become a WebSocket; it owns the
// socket from then on.
using UpgradeTask = std::function<boost::asio::awaitable<void>(std::shared_ptr<websocket::FrameSocket>)>;

struct HttpResponse {
  std::uint16_t status = 200;
  std::vector<HttpHeader> headers;
  std::string body;
  // Set for a streamed answer: the body comes from here, chunked.
  BodySource stream;
  // Set to take a WebSocket upgrade request: the server answers the switch
  // of protocols itself (status and headers above are not sent) and starts
  // the task on the socket. When the request was no upgrade, or the
  // handshake fails, the task is dropped unrun and the connection closed.
  UpgradeTask upgrade;

  static HttpResponse empty(std::uint16_t status) { return HttpResponse{.status = status}; }
  static HttpResponse json(std::uint16_t status, std::string text);
  std::optional<std::string_view> header(std::string_view name) const;
};

// What the router needs of the serving program: the token callers present
// and the identity the ping answers with.
struct RouterState {
  std::string token;
  std::string started_at;
  std::optional<std::string> gui_version;
  std::optional<std::string> server_version;
  std::optional<std::string> server_kind;
};

// One call as the call route and the catalogue routes hand it on.
struct RpcCallRequest {
  // The method name: the {rpc} segment of "/v1/call/{rpc}", or the name of
  // the catalogue route's method.
  std::string rpc;
  // The catalogue route the request came in on; null on "/v1/call/{rpc}".
  const RpcRouteEntry* entry = nullptr;
  // "X-Tidewharf-Host" as read_host_header gives it.
  std::optional<std::string> host;
  // The request's first "Content-Type" value, as sent.
  std::optional<std::string> content_type;
  // The request body, unparsed: the method's body reader reads it.
  std::string body;
};

// Runs one call; failures are thrown as RpcDispatchError, or RequestRejection
// for a plain-text refusal of the body (any other exception answers 500).
using CallHandler = std::function<boost::asio::awaitable<RpcDispatchOutcome>(RpcCallRequest)>;

// A handler that answers a catalogue route by itself (streams, sessions,
// per-method handlers). Throwing RpcDispatchError answers that error.
using RouteHandler = std::function<boost::asio::awaitable<HttpResponse>(const HttpRequest&, const RpcRouteEntry&)>;

struct RouteOverride {
  // The HTTP methods it is registered for, e.g. {"POST"}.
  std::vector<std::string> methods;
  RouteHandler handler;
};

// At most one override per method; entries whose method has no route are
// ignored.
using OverrideTable = std::map<RpcMethod, RouteOverride>;

// The schema documents: the whole document (or the tool list for format
// "mcp-tools"), and one method's entry, none when there is no such entry.
struct SchemaSource {
  std::function<nlohmann::ordered_json(const std::optional<std::string>& format)> document;
  std::function<std::optional<nlohmann::ordered_json>(std::string_view rpc, const std::optional<std::string>& format)>
      entry;
};

class Router {
 public:
  struct Impl;
  explicit Router(std::unique_ptr<Impl> impl);
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Answers one request. Never throws for a request's own failure: those
  // are answers (401, 404, 405, 4xx/5xx error bodies).
  boost::asio::awaitable<HttpResponse> handle(HttpRequest request) const;

  // The answer a request gets from its head alone, its body unlooked at: a
  // path without a route 404, a method not registered on it 405 with Allow,
  // a token refused 401 (or the refusal of the route's own guard). None when
  // the route's handler is to run. handle() refuses the same requests the
  // same way, so a server may answer these before it reads any body.
  std::optional<HttpResponse> refuse_head(const HttpRequest& head) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// A route of one program's own, outside the catalogue. With a guard, the
// guard takes the place of the router's token check: it is the route's own
// token layer, with its own refusal, and runs on the request's head before
// any of the body is read. Without one the router's check applies.
struct OwnRoute {
  using Guard = std::function<std::optional<HttpResponse>(const HttpRequest& head)>;
  std::string path;
  std::string method;
  std::function<boost::asio::awaitable<HttpResponse>(const HttpRequest&)> handler;
  // Its refusal of a request, or none to let it through.
  Guard guard;
};

// Builds the router: GET "/_ipc/ping", GET "/v1/schema", GET
// "/v1/schema/{rpc}", POST "/v1/call/{rpc}" (the call handler), then every
// route entry at its path (its override, else a call-handler route for a
// callable method when `call_catalogue_routes`, else the empty 501). Fixed
// paths win over patterns; a path without a route is 404 and a method not
// registered on a path 405 with Allow, both before the token check; every
// registered route needs "Bearer <token>"; every GET route answers HEAD.
// Throws std::invalid_argument when two routes claim one path and method.
struct RouterConfig {
  RouterState state;
  CallHandler call;
  std::span<const RpcRouteEntry> routes;
  OverrideTable overrides;
  SchemaSource schema;
  // Callable catalogue methods at their own path (the daemon-only ones
  // too: a program that does not serve them says so in its call handler)
  // run through the call handler, with `entry` set, instead of answering
  // 501.
  bool call_catalogue_routes = false;
  std::vector<OwnRoute> own_routes;
};
std::shared_ptr<const Router> build_backend_router(RouterConfig config);

// The call a request on a call route stands for, for handlers that run the
// call handler themselves.
RpcCallRequest rpc_call_request(const HttpRequest& request, std::string rpc, const RpcRouteEntry* entry);

// A call's outcome as the call routes answer it: the value as a JSON 200,
// NotFound an empty 404, NotImplemented an empty 501.
HttpResponse rpc_outcome_response(RpcDispatchOutcome outcome);

class LocalApiError;
// The local servers' answer to one of their errors: its status, its body.
HttpResponse ipc_error_into_response(const LocalApiError& error);

}  // namespace tidewharf::core::rpc
