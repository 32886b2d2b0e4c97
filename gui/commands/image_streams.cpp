/*
 * Starts image pulls and pushes and forwards their events to a front-end channel. Each command
 * reads its arguments, opens the channel, obtains the engine and passes a start function to one
 * shared helper. The helper joins the pieces: the engine stream gets the receiving end of a cancel
 * signal, and the forwarding task gets the events together with the sending end. The command then
 * answers "null", since progress and failures of the stream travel over the channel.
 */
#include "gui/commands/image_streams.hpp"

#include <memory>
#include <utility>

#include "core/stream_starts/starters.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/state/engine_handles.hpp"
#include "gui/streaming/channel_task.hpp"

namespace tidewharf::gui::commands::image_commands {
namespace asio = boost::asio;

namespace {

// The stream's close signal, fired when the forwarding stops early (a stop
// or a channel gone) so the engine request ends; a stream that ended by
// itself lets it go unfired.
class StreamStop {
 public:
  // Copies of this callable share one sender through the pointer. The sender is therefore dropped
  // when the last copy goes, not when some temporary copy is destroyed, which would let go of the
  // signal while the stream still runs.
  explicit StreamStop(core::streaming::CancelSender sender) : held_(std::make_shared<Held>(std::move(sender))) {}
  void operator()() const { held_->sender.fire(); }

 private:
  struct Held {
    explicit Held(core::streaming::CancelSender s) : sender(std::move(s)) {}
    // Runs whether or not the signal was fired, so an unfired sender does not linger after the
    // forwarding task is done.
    ~Held() { sender.drop(); }
    core::streaming::CancelSender sender;
  };
  std::shared_ptr<Held> held_;
};

// Starts the stream with its close signal and hands it to the forwarding
// task under (scope, task id).
template <class Start>
asio::awaitable<std::string> forward_image_stream(const CommandContext& ctx,
                                                  std::shared_ptr<shell::FrontendChannel> channel, std::string scope,
                                                  std::string task_id, Start start) {
  // The stream and its cancel signal are bound to the executor this coroutine runs on.
  auto executor = co_await asio::this_coro::executor;
  core::streaming::CancelSignal stop = core::streaming::make_cancel_signal(executor);
  // Called right here and only once: the callers' lambdas hold references to their locals and move
  // out of them. Those locals live on because the caller stays suspended in its co_await until
  // this coroutine returns.
  auto events = start(executor, std::move(stop.receiver));
  // The key is what a later stop_stream names by scope and id, so the scope texts passed in below
  // are part of the front-end's contract.
  co_await streaming::spawn_channel_stream_task(ctx.state.stream_registry,
                                                streams::StreamKey{std::move(scope), std::move(task_id)},
                                                std::move(channel), std::move(events), StreamStop(std::move(stop.sender)));
  co_return "null";
}

}  // namespace

// Arguments and channel are dealt with before the first co_await, so a bad call is refused without
// touching the engine.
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
  // A copy, as the id is needed twice: as the key of the forwarding task and inside params, which
  // the start function moves into the stream.
  std::string task_id = params.task_id;
  co_return co_await forward_image_stream(
      ctx, std::move(channel), "image-pull", std::move(task_id),
      [&](const asio::any_io_executor& executor, core::streaming::CancelReceiver stop) {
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
  // Unlike a pull, the push parameters are not given the id here; it serves only as the stream's
  // key and can be moved.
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
