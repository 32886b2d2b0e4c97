/*
 * Answers the upgrade request that opens a container terminal. session_route checks the headers,
 * reads the query and awaits open_terminal_session, which resolves the host, opens the exec and
 * returns a 101 response whose upgrade callback runs the session on the socket. A bad request
 * leaves as a RequestRejection, while a LocalApiError from the opening is turned into a response
 * by session_error_response. The activity guard taken at the start of the opening passes through
 * the callback into run_session.
 */
#include "daemon/terminal_route.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "core/backend_host/lifecycle.hpp"
#include "core/rpc/host_header.hpp"
#include "core/rpc/request_body.hpp"
#include "core/rpc/request_rules.hpp"
#include "core/terminal/engine_exec.hpp"
#include "core/terminal/session.hpp"
#include "core/websocket/upgrade_check.hpp"
#include "ipc_types/error_body.hpp"
#include "ipc_types/terminal.hpp"
#include "json/query_source.hpp"

namespace tidewharf::daemon {
namespace {

namespace asio = boost::asio;
namespace rpc = core::rpc;
namespace terminal = core::terminal;

struct SessionErrorRow {
  terminal::TerminalErrorCode code;
  std::uint16_t status;
};
constexpr std::array<SessionErrorRow, 3> kSessionErrorRows{{
    {terminal::TerminalErrorCode::container_not_found, 404},
    {terminal::TerminalErrorCode::exec_create_failed, 500},
    {terminal::TerminalErrorCode::exec_start_failed, 500},
}};

// Returns a view into `text`, so the caller must copy it or keep the text alive. For " a b " first
// is 1 and the last non-space is 3, so substr(1, 3) gives "a b". Empty or blank text gives an
// empty view.
std::string_view trim_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

ipc::OpenTerminalSessionParams read_params(const rpc::HttpRequest& request) {
  const auto question = request.target.find('?');
  const std::string_view query =
      question == std::string::npos ? std::string_view() : std::string_view(request.target).substr(question + 1);
  try {
    return json::read_query<ipc::OpenTerminalSessionParams>(query);
  } catch (const json::ReadError& e) {
    throw rpc::RequestRejection(400, std::string("Failed to deserialize query string: ") + e.what());
  }
}

// The session on the accepted socket; its outcome reached the client as
// far as it could, and the activity ends with it.
asio::awaitable<void> run_session(std::shared_ptr<core::websocket::FrameSocket> socket,
                                  terminal::TerminalExecAttachment attachment,
                                  std::shared_ptr<core::backend_host::ActivityGuard> activity) {
  auto session = terminal::run_terminal_socket_session(std::move(socket), std::move(attachment));
  co_await std::move(session);
  // Gives up this coroutine's reference only; the guard is destroyed once the upgrade callback's
  // copy is gone too.
  activity.reset();
}

asio::awaitable<rpc::HttpResponse> open_terminal_session(rpc::BackendExecutionContext& backend,
                                                         const rpc::HttpRequest& request,
                                                         ipc::OpenTerminalSessionParams params) {
  // Taken before the first await, so the opening counts as activity as well as the session. If the
  // opening throws, unwinding releases it.
  std::optional<core::backend_host::ActivityGuard> activity = core::backend_host::track_session_activity();
  std::optional<rpc::HostTarget> target;
  try {
    auto resolving = rpc::resolve_stream_call_host(backend, request.header(rpc::host_header_name),
                                                   "open_terminal_session");
    target.emplace(co_await std::move(resolving));
  } catch (const rpc::RpcDispatchError& e) {
    // session_route catches LocalApiError, so a dispatch error has to be converted here to be
    // answered there.
    throw rpc::LocalApiError::from_dispatch_error(e);
  }
  terminal::TerminalExecAttachment attachment;
  try {
    auto opening = terminal::open_engine_exec(target->engine, params);
    attachment = co_await std::move(opening);
  } catch (const terminal::TerminalOpenFailure& e) {
    // The text is passed on unchanged because session_error_response looks for the error code at
    // its start.
    throw rpc::LocalApiError::core(e.what());
  }
  // Shared ownership lets the callback be copied together with the guard. With no activity the
  // pointer is null, and resetting it later does nothing.
  auto held = activity ? std::make_shared<core::backend_host::ActivityGuard>(std::move(*activity)) : nullptr;
  rpc::HttpResponse response{.status = 101};
  response.upgrade = [attachment = std::move(attachment), held = std::move(held)](
                         std::shared_ptr<core::websocket::FrameSocket> socket) {
    // The lambda is not mutable, so attachment and held are copied into the session's coroutine,
    // which then does not depend on the response staying alive.
    return run_session(std::move(socket), attachment, held);
  };
  co_return response;
}

}  // namespace

rpc::HttpResponse session_error_response(const rpc::LocalApiError& error) {
  if (error.kind() == rpc::LocalApiError::Kind::Core || error.kind() == rpc::LocalApiError::Kind::Other) {
    const std::string_view text = error.text();
    for (const SessionErrorRow& row : kSessionErrorRows) {
      // The colon belongs to the prefix, so a longer code that merely begins with the same words
      // does not match. "container_not_found: No such container: x" answers 404 with the message
      // "No such container: x".
      const std::string prefix = std::string(terminal::terminal_error_code_text(row.code)) + ":";
      if (!text.starts_with(prefix)) continue;
      const ipc::TypedErrorEnvelope body{ipc::TypedErrorBody{
          std::string(terminal::terminal_error_code_text(row.code)),
          std::string(trim_space(text.substr(prefix.size()))), std::nullopt}};
      return rpc::HttpResponse::json(row.status, json::to_text(body));
    }
  }
  return rpc::ipc_error_into_response(error);
}

rpc::RouteHandler session_route(std::shared_ptr<rpc::BackendExecutionContext> backend) {
  // The coroutine reads `backend` through this lambda object and `request` by reference, so both
  // must live until it has finished.
  return [backend = std::move(backend)](const rpc::HttpRequest& request,
                                                const rpc::RpcRouteEntry&) -> asio::awaitable<rpc::HttpResponse> {
    const auto refusal = core::websocket::upgrade_refusal({.connection = request.header("Connection"),
                                                           .upgrade = request.header("Upgrade"),
                                                           .key = request.header("Sec-WebSocket-Key"),
                                                           .version = request.header("Sec-WebSocket-Version")});
    if (refusal) throw rpc::RequestRejection(400, *refusal);
    ipc::OpenTerminalSessionParams params = read_params(request);
    try {
      auto opening = open_terminal_session(*backend, request, std::move(params));
      rpc::HttpResponse response = co_await std::move(opening);
      co_return response;
    } catch (const rpc::LocalApiError& e) {
      co_return session_error_response(e);
    }
  };
}

}  // namespace tidewharf::daemon
