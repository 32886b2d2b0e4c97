#pragma once

// The route handler of a streamed method the desktop program serves in
// process, over the starter of its run; shared by the files of the stream
// routes, each of which instantiates it for its own methods.

#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/error/core_api_error.hpp"
#include "core/rpc/host_header.hpp"
#include "core/rpc/local_api_error.hpp"
#include "core/rpc/request_body.hpp"
#include "core/rpc/request_rules.hpp"
#include "core/stream_starts/ndjson_response.hpp"
#include "gui/ipc/routes.hpp"
#include "ipc_types/confirm_body.hpp"

namespace tidewharf::gui::ipc::stream_routes {

namespace asio = boost::asio;
namespace rpc = core::rpc;
namespace starts = core::stream_starts;
namespace streaming = core::streaming;
using core::error::CoreApiError;

// What a starter gets: the request's executor, its context, the resolved
// host, the method's parameters and the receiving end of the stream's
// close signal.
template <class P>
struct StreamCall {
  asio::any_io_executor executor;
  const GuiExecutionContext& context;
  rpc::HostTarget target;
  P params;
  streaming::CancelReceiver stop;
};

// A starter answers its run's events, or an awaitable of them when it asks
// the engine something first.
template <class T>
struct AwaitedStart : std::false_type {};
template <class T>
struct AwaitedStart<asio::awaitable<T>> : std::true_type {};

template <class P, class Start>
rpc::RouteHandler stream_handler(GuiExecutionContext context, Start start) {
  return [context = std::move(context), start](const rpc::HttpRequest& request,
                                               const rpc::RpcRouteEntry& entry) -> asio::awaitable<rpc::HttpResponse> {
    tidewharf::ipc::ConfirmBody<P> body = read_route_confirm_body<P>(request);
    auto backend = make_gui_backend_context(make_gui_execution_context(context));
    // An unreadable value is refused, as the daemon does: taken for no
    // header, a call meant for a saved host would run on the local engine.
    rpc::HostTarget target =
        co_await rpc::resolve_stream_call_host(*backend, request.header(rpc::host_header_name), entry.rpc);
    const auto executor = co_await asio::this_coro::executor;
    streaming::CancelSignal close = streaming::make_cancel_signal(executor);
    std::optional<CoreApiError> refused;
    try {
      StreamCall<P> call{executor, context, std::move(target), std::move(body.params), std::move(close.receiver)};
      auto started = start(std::move(call));
      if constexpr (AwaitedStart<decltype(started)>::value) {
        auto events = co_await std::move(started);
        co_return starts::ndjson_stream_response(std::move(events), std::move(close.sender));
      } else {
        co_return starts::ndjson_stream_response(std::move(started), std::move(close.sender));
      }
    } catch (const CoreApiError& e) {
      refused = e;
    }
    // Nothing runs: the signal goes unfired.
    close.sender.drop();
    throw rpc::LocalApiError::core(refused->what());
  };
}

}  // namespace tidewharf::gui::ipc::stream_routes
