/*
 * Turns a pull or push call into a background stream. Arguments are read first, then the engine is
 * looked up, and a starter lambda goes to forward_image_stream, which runs it with a close signal,
 * registers the stream and answers null. A bad argument or a failed engine look-up therefore fails
 * the call itself, before any stream exists, while a failure of the started stream arrives as a
 * frame on the channel.
 */
#include "gui/commands/image/image_streams.hpp"

#include <utility>

#include "core/stream_starts/starters.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/image/image_stream_forward.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/state/engine_handles.hpp"

namespace tidewharf::gui::commands::image_commands {
namespace asio = boost::asio;

asio::awaitable<std::string> pull_image(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  ipc::PullImageParams params;
  params.image = required_arg<std::string>(args, inv.name(), "image");
  params.options = optional_arg<ipc::PullImageOptions>(args, inv.name(), "options");
  params.credentials = optional_arg<ipc::RegistryCredentialParams>(args, inv.name(), "credentials");
  params.task_id = required_arg<std::string>(args, inv.name(), "taskId");
  auto channel = inv.channel();
  (void)co_await state::current_docker(ctx.state);
  auto engine = co_await state::current_docker_with_context(ctx.state);
  // Copied, not moved: params still carries the id into the starter, and this copy becomes half of
  // the stream key that stop_stream looks up.
  std::string task_id = params.task_id;
  co_return co_await forward_image_stream(
      ctx, std::move(channel), "image-pull", std::move(task_id),
      [&](const asio::any_io_executor& executor, core::streaming::CancelReceiver stop) {
        // Capturing by reference works because this coroutine's frame outlives the co_await that
        // runs the lambda. It moves engine and params out, so it can run only once.
        return core::stream_starts::start_pull_image_stream(executor, std::move(engine), std::move(params),
                                                            ctx.state.pull_tasks, std::move(stop));
      });
}

asio::awaitable<std::string> push_image(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  ipc::PushImageParams params;
  params.image = required_arg<std::string>(args, inv.name(), "image");
  params.tag = optional_arg<std::string>(args, inv.name(), "tag");
  params.credentials = optional_arg<ipc::RegistryCredentialParams>(args, inv.name(), "credentials");
  // Unlike the pull, the id stays out of the push parameters and serves only as part of the stream
  // key.
  auto task_id = required_arg<std::string>(args, inv.name(), "taskId");
  auto channel = inv.channel();
  auto engine = co_await state::current_docker_with_context(ctx.state);
  co_return co_await forward_image_stream(
      ctx, std::move(channel), "image-push", std::move(task_id),
      [&](const asio::any_io_executor& executor, core::streaming::CancelReceiver stop) {
        return core::stream_starts::start_push_image_stream(executor, std::move(engine), std::move(params),
                                                            std::move(stop));
      });
}

}  // namespace tidewharf::gui::commands::image_commands
