// The streamed methods the desktop program serves in process: the image
// and container streams, the compose pull, the engine events and the WSL2
// engine's set-up.

#include <type_traits>

#include <boost/asio/this_coro.hpp>

#include "core/error/command_error.hpp"
#include "core/rpc/host_header.hpp"
#include "core/rpc/local_api_error.hpp"
#include "core/rpc/request_body.hpp"
#include "core/rpc/request_rules.hpp"
#include "core/stream_starts/ndjson_response.hpp"
#include "core/stream_starts/compose_pull.hpp"
#include "core/stream_starts/starters.hpp"
#include "gui/ipc/routes.hpp"
#include "ipc_types/confirm_body.hpp"

namespace tidewharf::gui::ipc {
namespace {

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
    using Body = tidewharf::ipc::ConfirmBody<P>;
    Body body = rpc::extract_json_record<Body>(request.header("Content-Type"), request.body);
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

using tidewharf::ipc::BuildImageParams;
using tidewharf::ipc::ComposePullParams;
using tidewharf::ipc::EventsStreamParams;
using tidewharf::ipc::FollowLogsParams;
using tidewharf::ipc::PullImageParams;
using tidewharf::ipc::PushImageParams;
using tidewharf::ipc::StatsStreamParams;

// The set-up of an engine whose producer this build lacks: one error frame
// naming it.
class MissingSetupProducer {
 public:
  asio::awaitable<std::optional<streaming::StreamResult<tidewharf::ipc::WslSetupProgress, CoreApiError>>> next() {
    if (done_) co_return std::nullopt;
    done_ = true;
    co_return streaming::StreamResult<tidewharf::ipc::WslSetupProgress, CoreApiError>::fail(
        CoreApiError::other("no stream producer for wsl_setup"));
  }

 private:
  bool done_ = false;
};

}  // namespace

rpc::RouteHandler pull_image_handler(GuiExecutionContext context) {
  return stream_handler<PullImageParams>(std::move(context), [](StreamCall<PullImageParams> call) {
    return starts::start_pull_image_stream(call.executor, std::move(call.target.engine), std::move(call.params),
                                           call.context.state.pull_tasks, std::move(call.stop));
  });
}

rpc::RouteHandler push_image_handler(GuiExecutionContext context) {
  return stream_handler<PushImageParams>(std::move(context), [](StreamCall<PushImageParams> call) {
    return starts::start_push_image_stream(call.executor, std::move(call.target.engine), std::move(call.params),
                                           std::move(call.stop));
  });
}

rpc::RouteHandler build_image_handler(GuiExecutionContext context) {
  return stream_handler<BuildImageParams>(std::move(context), [](StreamCall<BuildImageParams> call) {
    return starts::start_build_image_stream(call.executor, std::move(call.target.engine), std::move(call.params),
                                            std::move(call.stop));
  });
}

rpc::RouteHandler follow_logs_handler(GuiExecutionContext context) {
  return stream_handler<FollowLogsParams>(std::move(context), [](StreamCall<FollowLogsParams> call) {
    return starts::start_follow_logs_stream(call.executor, std::move(call.target.engine), call.params, std::move(call.stop));
  });
}

rpc::RouteHandler follow_stats_handler(GuiExecutionContext context) {
  return stream_handler<StatsStreamParams>(std::move(context), [](StreamCall<StatsStreamParams> call) {
    return starts::start_follow_stats_stream(call.executor, std::move(call.target.engine),
                                             std::move(call.params.container_id), std::move(call.stop));
  });
}

rpc::RouteHandler compose_pull_handler(GuiExecutionContext context) {
  return stream_handler<ComposePullParams>(std::move(context), [](StreamCall<ComposePullParams> call) {
    return starts::start_compose_pull_for_host(call.executor, call.context.data_dir, std::move(call.target),
                                               std::move(call.params), std::move(call.stop));
  });
}

rpc::RouteHandler monitor_events_handler(GuiExecutionContext context) {
  return stream_handler<EventsStreamParams>(std::move(context), [](StreamCall<EventsStreamParams> call) {
    return starts::start_engine_events_stream(call.executor, std::move(call.target.engine), std::move(call.params),
                                              std::move(call.stop));
  });
}

rpc::RouteHandler wsl_setup_handler(GuiExecutionContext context) {
  return [context = std::move(context)](const rpc::HttpRequest& request,
                                        const rpc::RpcRouteEntry&) -> asio::awaitable<rpc::HttpResponse> {
    const nlohmann::json body = rpc::extract_json_body(request.header("Content-Type"), request.body);
    if (request.header(rpc::host_header_name)) {
      throw rpc::LocalApiError::host_header_unexpected();
    }
    try {
      (void)tidewharf::ipc::read_confirm_body<tidewharf::ipc::WslSetupParams>(body);
    } catch (const tidewharf::ipc::InvalidRequestBody&) {
      throw rpc::LocalApiError::bad_request("invalid request body");
    }
    std::optional<std::string> missing;
    std::optional<state::WslRuntime> runtime;
    try {
      runtime = co_await state::wsl_runtime(context.state);
    } catch (const core::error::CommandError& e) {
      missing = e.what();
    }
    if (missing) throw rpc::LocalApiError::other(*missing);
    const auto executor = co_await asio::this_coro::executor;
    streaming::CancelSignal close = streaming::make_cancel_signal(executor);
    if (context.wsl.setup_stream) {
      co_return starts::ndjson_stream_response(context.wsl.setup_stream(executor, *runtime, std::move(close.receiver)),
                                               std::move(close.sender));
    }
    co_return starts::ndjson_stream_response(
        streaming::run_stream_task(executor, MissingSetupProducer{}, {}, std::move(close.receiver)),
        std::move(close.sender));
  };
}

}  // namespace tidewharf::gui::ipc
