#include "core/rpc/router.hpp"

#include <unistd.h>

#include <deque>
#include <stdexcept>
#include <strings.h>

#include "core/backend_host/lifecycle.hpp"
#include "core/rpc/host_header.hpp"
#include "core/rpc/local_api_error.hpp"
#include "core/rpc/request_body.hpp"
#include "core/rpc/request_rules.hpp"
#include "core/rpc/router_token.hpp"
#include "ipc_types/schema_query.hpp"
#include "ipc_types/system.hpp"
#include "json/query_source.hpp"
#include "json/writer.hpp"

namespace tidewharf::core::rpc {

namespace asio = boost::asio;

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string_view> first_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (same_name(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

using PathParams = std::map<std::string, std::string, std::less<>>;
using Handler = std::function<asio::awaitable<HttpResponse>(const HttpRequest&, const PathParams&)>;

enum class Activity { None, Router, Session };

std::optional<backend_host::ActivityGuard> begin_activity(Activity activity) {
  switch (activity) {
    case Activity::Router: return backend_host::track_router_activity();
    case Activity::Session: return backend_host::track_session_activity();
    case Activity::None: break;
  }
  return std::nullopt;
}

// The guard is held until the inner handler has produced its answer.
Handler with_activity(Activity activity, Handler inner) {
  if (activity == Activity::None) return inner;
  return [activity, inner = std::move(inner)](const HttpRequest& request,
                                              const PathParams& params) -> asio::awaitable<HttpResponse> {
    auto guard = begin_activity(activity);
    HttpResponse response = co_await inner(request, params);
    co_return response;
  };
}

// A handler's failure as an answer: the dispatcher's and the servers' own
// errors keep their form, anything else is a 500.
template <class F>
asio::awaitable<HttpResponse> answer_errors(F run) {
  std::optional<LocalApiError> failure;
  std::optional<RequestRejection> rejection;
  try {
    HttpResponse response = co_await run();
    co_return response;
  } catch (const RequestRejection& e) {
    rejection = e;
  } catch (const RpcDispatchError& e) {
    failure = LocalApiError::from_dispatch_error(e);
  } catch (const LocalApiError& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = LocalApiError::other(e.what());
  }
  if (rejection) co_return rejection->response();
  co_return ipc_error_into_response(*failure);
}

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 1;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

struct Route {
  std::string path;
  std::vector<std::string> segments;  // patterns only
  std::map<std::string, Handler> handlers;

  std::string allow() const {
    std::string out;
    auto add = [&](std::string_view m) {
      if (!out.empty()) out += ',';
      out += m;
    };
    for (const auto& [method, handler] : handlers) {
      add(method);
      if (method == "GET" && !handlers.contains("HEAD")) add("HEAD");
    }
    return out;
  }
};

bool is_parameter(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

std::optional<PathParams> match_pattern(const Route& route, const std::vector<std::string_view>& segments) {
  if (route.segments.size() != segments.size()) return std::nullopt;
  PathParams params;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& want = route.segments[i];
    if (is_parameter(want)) {
      if (segments[i].empty()) return std::nullopt;
      params.emplace(want.substr(1, want.size() - 2), std::string(segments[i]));
    } else if (want != segments[i]) {
      return std::nullopt;
    }
  }
  return params;
}

}  // namespace

struct Router::Impl {
  RouterState state;
  // The catalogue routes' entries, owned here: handlers refer to them.
  std::deque<RpcRouteEntry> entries;
  std::map<std::string, Route, std::less<>> statics;
  std::vector<Route> patterns;
  // The own routes' guards, by path: they take the place of the token
  // check there.
  std::map<std::string, OwnRoute::Guard, std::less<>> own_guards;

  void add(std::string_view path, std::string method, Handler handler) {
    if (path.empty() || path.front() != '/' || path.find('?') != std::string_view::npos) {
      throw std::invalid_argument("route path cannot be parsed: " + std::string(path));
    }
    const auto segments = split_path(path);
    bool pattern = false;
    for (auto s : segments) {
      if (s.empty()) throw std::invalid_argument("route path cannot be parsed: " + std::string(path));
      const bool has_brace = s.find_first_of("{}") != std::string_view::npos;
      if (has_brace && !is_parameter(s)) {
        throw std::invalid_argument("route path cannot be parsed: " + std::string(path));
      }
      pattern = pattern || has_brace;
    }
    Route* route = nullptr;
    if (!pattern) {
      route = &statics[std::string(path)];
    } else {
      for (auto& p : patterns) {
        if (p.path == path) route = &p;
      }
      if (!route) {
        route = &patterns.emplace_back();
        for (auto s : segments) route->segments.emplace_back(s);
      }
    }
    route->path = std::string(path);
    if (!route->handlers.emplace(method, std::move(handler)).second) {
      throw std::invalid_argument("two routes for " + method + " " + std::string(path));
    }
  }

  std::pair<const Route*, PathParams> find(std::string_view path) const {
    if (auto it = statics.find(path); it != statics.end()) return {&it->second, {}};
    if (path.empty() || path.front() != '/') return {nullptr, {}};
    const auto segments = split_path(path);
    for (const auto& route : patterns) {
      if (auto params = match_pattern(route, segments)) return {&route, std::move(*params)};
    }
    return {nullptr, {}};
  }
};

Router::Router(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Router::~Router() = default;

namespace {

// What the head of a request decides: the refusal, or the route's handler
// with the path's parameters.
struct HeadDecision {
  std::optional<HttpResponse> refusal;
  const Handler* handler = nullptr;
  PathParams params;
};

HeadDecision decide_head(const Router::Impl& impl, const HttpRequest& request) {
  const std::string_view target = request.target;
  const std::string_view path = target.substr(0, target.find('?'));
  auto [route, params] = impl.find(path);
  if (!route) return {.refusal = HttpResponse::empty(404)};
  const std::string method = request.method == "HEAD" && !route->handlers.contains("HEAD") ? "GET" : request.method;
  const auto handler = route->handlers.find(method);
  if (handler == route->handlers.end()) {
    auto response = HttpResponse::empty(405);
    response.headers.push_back({"Allow", route->allow()});
    return {.refusal = std::move(response)};
  }
  if (auto guard = impl.own_guards.find(route->path); guard != impl.own_guards.end()) {
    if (auto refused = guard->second(request)) return {.refusal = std::move(refused)};
  } else if (!bearer_token_matches(request.header("Authorization"), impl.state.token)) {
    return {.refusal = HttpResponse::empty(401)};
  }
  return {.handler = &handler->second, .params = std::move(params)};
}

}  // namespace

std::optional<HttpResponse> Router::refuse_head(const HttpRequest& head) const {
  return decide_head(*impl_, head).refusal;
}

asio::awaitable<HttpResponse> Router::handle(HttpRequest request) const {
  HeadDecision decided = decide_head(*impl_, request);
  if (decided.refusal) co_return std::move(*decided.refusal);
  const Handler& handler = *decided.handler;
  HttpResponse response = co_await answer_errors([&]() { return handler(request, decided.params); });
  co_return response;
}

std::optional<std::string_view> HttpRequest::header(std::string_view name) const { return first_header(headers, name); }
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  return first_header(headers, name);
}

HttpResponse HttpResponse::json(std::uint16_t status, std::string text) {
  HttpResponse response{.status = status, .body = std::move(text)};
  response.headers.push_back({"Content-Type", "application/json"});
  return response;
}

namespace {

Handler ping_handler(const RouterState& state) {
  return [state](const HttpRequest&, const PathParams&) -> asio::awaitable<HttpResponse> {
    const ipc::PingResponse ping{.version = 1,
                                 .pid = static_cast<std::uint32_t>(::getpid()),
                                 .started_at = state.started_at,
                                 .gui_version = state.gui_version,
                                 .server_version = state.server_version,
                                 .server_kind = state.server_kind};
    co_return HttpResponse::json(200, json::to_text(ping));
  };
}

// The schema routes' query; a query that does not read (a second
// "format") is refused in plain text.
std::optional<std::string> format_of(const HttpRequest& request) {
  const auto question = request.target.find('?');
  if (question == std::string::npos) return std::nullopt;
  try {
    return json::read_query<ipc::SchemaQuery>(std::string_view(request.target).substr(question + 1)).format;
  } catch (const json::ReadError& e) {
    throw RequestRejection(400, std::string("Failed to deserialize query string: ") + e.what());
  }
}

Handler schema_document_handler(const SchemaSource& schema) {
  return [schema](const HttpRequest& request, const PathParams&) -> asio::awaitable<HttpResponse> {
    if (!schema.document) co_return HttpResponse::empty(404);
    co_return HttpResponse::json(200, json::write(schema.document(format_of(request))));
  };
}

Handler schema_entry_handler(const SchemaSource& schema) {
  return [schema](const HttpRequest& request, const PathParams& params) -> asio::awaitable<HttpResponse> {
    if (!schema.entry) co_return HttpResponse::empty(404);
    auto entry = schema.entry(params.at("rpc"), format_of(request));
    if (!entry) co_return HttpResponse::empty(404);
    co_return HttpResponse::json(200, json::write(*entry));
  };
}

asio::awaitable<HttpResponse> run_call(const CallHandler& call, const HttpRequest& request, std::string rpc,
                                       const RpcRouteEntry* entry) {
  RpcDispatchOutcome outcome = co_await call(rpc_call_request(request, std::move(rpc), entry));
  co_return rpc_outcome_response(std::move(outcome));
}

Handler call_route_handler(CallHandler call) {
  return [call = std::move(call)](const HttpRequest& request, const PathParams& params) {
    return run_call(call, request, params.at("rpc"), nullptr);
  };
}

Handler not_implemented_handler() {
  return [](const HttpRequest&, const PathParams&) -> asio::awaitable<HttpResponse> {
    co_return HttpResponse::empty(501);
  };
}

}  // namespace

RpcCallRequest rpc_call_request(const HttpRequest& request, std::string rpc, const RpcRouteEntry* entry) {
  RpcCallRequest call{.rpc = std::move(rpc),
                      .entry = entry,
                      .host = read_host_header(request.header(host_header_name)),
                      .body = request.body};
  if (auto type = request.header("Content-Type")) call.content_type = std::string(*type);
  return call;
}

HttpResponse rpc_outcome_response(RpcDispatchOutcome outcome) {
  switch (outcome.kind) {
    case RpcDispatchOutcome::Kind::Json: return HttpResponse::json(200, std::move(outcome.value).text());
    case RpcDispatchOutcome::Kind::NotFound: return HttpResponse::empty(404);
    case RpcDispatchOutcome::Kind::NotImplemented: return HttpResponse::empty(501);
  }
  return HttpResponse::empty(500);
}

std::shared_ptr<const Router> build_backend_router(RouterConfig config) {
  auto impl = std::make_unique<Router::Impl>();
  impl->state = config.state;
  impl->add("/_ipc/ping", "GET", ping_handler(config.state));
  impl->add("/v1/schema", "GET", schema_document_handler(config.schema));
  impl->add("/v1/schema/{rpc}", "GET", schema_entry_handler(config.schema));
  impl->add("/v1/call/{rpc}", "POST", with_activity(Activity::Router, call_route_handler(config.call)));

  for (const RpcRouteEntry& listed : config.routes) {
    const RpcRouteEntry& entry = impl->entries.emplace_back(listed);
    const Activity activity = entry.streaming ? Activity::None : entry.session ? Activity::Session : Activity::Router;
    auto found = config.overrides.find(entry.method);
    if (found != config.overrides.end()) {
      RouteOverride override_set = std::move(found->second);
      config.overrides.erase(found);
      for (const auto& method : override_set.methods) {
        Handler inner = [handler = override_set.handler, &entry](const HttpRequest& request, const PathParams&) {
          return handler(request, entry);
        };
        impl->add(entry.path, method, with_activity(activity, std::move(inner)));
      }
      continue;
    }
    const std::string method = entry.session ? "GET" : "POST";
    if (config.call_catalogue_routes && !entry.streaming && !entry.session) {
      Handler inner = [call = config.call, &entry](const HttpRequest& request, const PathParams&) {
        return run_call(call, request, std::string(entry.rpc), &entry);
      };
      impl->add(entry.path, method, with_activity(activity, std::move(inner)));
    } else {
      impl->add(entry.path, method, with_activity(activity, not_implemented_handler()));
    }
  }
  for (OwnRoute& own : config.own_routes) {
    if (own.guard) impl->own_guards.emplace(own.path, std::move(own.guard));
    Handler inner = [handler = std::move(own.handler)](const HttpRequest& request, const PathParams&) {
      return handler(request);
    };
    impl->add(own.path, own.method, std::move(inner));
  }
  return std::make_shared<const Router>(std::move(impl));
}

HttpResponse ipc_error_into_response(const LocalApiError& error) {
  return HttpResponse::json(error.http_status(), error.body());
}

}  // namespace tidewharf::core::rpc
