// The compose pull and the WSL2 engine's set-up, streamed by the desktop
// program in process.

#include "core/error/command_error.hpp"
#include "core/stream_starts/starters.hpp"
#include "core/stream_starts/compose_pull.hpp"
#include "gui/ipc/stream_handler.hpp"

namespace tidewharf::gui::ipc {
namespace {

namespace starts = core::stream_starts;
using stream_routes::StreamCall;
using stream_routes::stream_handler;
using tidewharf::ipc::ComposePullParams;
namespace asio = boost::asio;
namespace rpc = core::rpc;
namespace streaming = core::streaming;
using core::error::CoreApiError;

// The set-up of an engine whose producer this build lacks: one error frame
// naming it.
class MissingSetupProducer {
 public:
  // The first call gives the error frame and sets done_, the second gives nullopt, which ends the
  // run. The flag is set before the return, so the error cannot be given twice.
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

rpc::RouteHandler compose_pull_handler(GuiExecutionContext context) {
  return stream_handler<ComposePullParams>(std::move(context), [](StreamCall<ComposePullParams> call) {
    return starts::start_compose_pull_for_host(call.executor, call.context.data_dir, std::move(call.target),
                                               std::move(call.params), std::move(call.stop));
  });
}

rpc::RouteHandler wsl_setup_handler(GuiExecutionContext context) {
  return [context = std::move(context)](const rpc::HttpRequest& request,
                                        const rpc::RpcRouteEntry&) -> asio::awaitable<rpc::HttpResponse> {
    // The checks run in a fixed order: JSON body, host header, shape of the body, then the
    // runtime. A request with several faults is answered for the first of them.
    const nlohmann::json body = rpc::extract_json_body(request.header("Content-Type"), request.body);
    if (request.header(rpc::host_header_name)) {
      throw rpc::LocalApiError::host_header_unexpected();
    }
    // The body is read only to check its form; the parsed parameters are dropped.
    try {
      (void)tidewharf::ipc::read_confirm_body<tidewharf::ipc::WslSetupParams>(body);
    } catch (const tidewharf::ipc::InvalidRequestBody&) {
      throw rpc::LocalApiError::bad_request("invalid request body");
    }
    std::optional<std::string> missing;
    std::optional<state::WslRuntime> runtime;
    // The runtime is asked for before the stream opens, so its failure becomes an ordinary error
    // reply instead of an error frame. It also comes before the look at setup_stream, so a missing
    // runtime is reported even where no producer exists.
    try {
      runtime = co_await state::wsl_runtime(context.state);
    } catch (const core::error::CommandError& e) {
      missing = e.what();
    }
    if (missing) throw rpc::LocalApiError::other(*missing);
    const auto executor = co_await asio::this_coro::executor;
    // The two ends part here: the receiver goes to the run and the sender to the response, which
    // lets the end of the response reach the run.
    streaming::CancelSignal close = streaming::make_cancel_signal(executor);
    if (context.wsl.setup_stream) {
      co_return starts::ndjson_stream_response(context.wsl.setup_stream(executor, *runtime, std::move(close.receiver)),
                                               std::move(close.sender));
    }
    // Without a producer the client still gets a stream, holding the one error frame.
    co_return starts::ndjson_stream_response(
        streaming::run_stream_task(executor, MissingSetupProducer{}, {}, std::move(close.receiver)),
        std::move(close.sender));
  };
}

}  // namespace tidewharf::gui::ipc
