#include "gui/commands/image/build.hpp"

#include <utility>

#include "core/image/build_context.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/image/image_stream_forward.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/state/engine_handles.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands::build_commands {
namespace asio = boost::asio;

core::stream_starts::Events<ipc::BuildImageProgress> start_build_image_stream(const asio::any_io_executor& executor,
                                                                              core::engine::EngineClient engine,
                                                                              ipc::BuildImageRequest request,
                                                                              core::streaming::CancelReceiver stop) {
  // The request is the build parameters under the desktop's key names.
  ipc::BuildImageParams params = std::move(request);
  return core::stream_starts::start_build_image_stream(executor, std::move(engine), std::move(params),
                                                       std::move(stop));
}

asio::awaitable<std::string> build_image(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  auto request = required_arg<ipc::BuildImageRequest>(args, inv.name(), "request");
  auto task_id = required_arg<std::string>(args, inv.name(), "taskId");
  auto channel = inv.channel();
  (void)co_await state::current_docker(ctx.state);
  auto engine = co_await state::current_docker_with_context(ctx.state);
  platform::module_logger("tidewharf_lib::commands::build")
      ->info("Building image: tag={}, context={}, dockerfile={}", request.t, core::image::named_build_context(request),
             request.dockerfile);
  co_return co_await image_commands::forward_image_stream(
      ctx, std::move(channel), "image-build", std::move(task_id),
      [&](const asio::any_io_executor& executor, core::streaming::CancelReceiver stop) {
        return start_build_image_stream(executor, std::move(engine), std::move(request), std::move(stop));
      });
}

}  // namespace tidewharf::gui::commands::build_commands
