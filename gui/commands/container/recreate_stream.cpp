#include "gui/commands/container/recreate_stream.hpp"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/spawn.hpp"
#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/stream_event.hpp"
#include "gui/commands/container/recreate_flow.hpp"
#include "gui/streaming/channel_task.hpp"
#include "gui/streaming/task_stream.hpp"

namespace tidewharf::gui::commands {
namespace asio = boost::asio;
using core::error::CommandError;
using core::streaming::CancelReceiver;
using core::streaming::CancelSender;

namespace {

using ProgressChannel = streaming::task_stream_detail::Channel<ContainerUpgradeProgress>;

// What the flow's task ended with; `done` completes once it is stored.
struct RecreateFlowEnding {
  std::optional<ContainerUpgradeResult> result;
  std::optional<CommandError> failure;
};

// The command's side: the new container's id or the flow's error, put in
// before the last item goes to the forwarding task, so the answer is never
// lost with a last frame that cannot be written.
class RecreateOutcomeSlot {
 public:
  void put(std::string id) {
    std::lock_guard lock(mutex_);
    id_ = std::move(id);
  }
  void put(CommandError failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }
  // Throws the failure, or the cancellation when nothing was put in.
  std::string take() {
    std::lock_guard lock(mutex_);
    if (id_) return *id_;
    if (failure_) throw *failure_;
    throw CommandError::other("Upgrade stream cancelled before completion");
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> id_;
  std::optional<CommandError> failure_;
};

// The flow's own task: nobody awaits it, so it finishes however the stream
// ends. Whatever it ends with is stored for the stream, an unexpected
// failure as its text.
asio::awaitable<void> run_recreate_flow(asio::awaitable<ContainerUpgradeResult> flow,
                                        std::shared_ptr<RecreateFlowEnding> ending, CancelSender done) {
  try {
    ending->result = co_await std::move(flow);
  } catch (const CommandError& e) {
    ending->failure = e;
  } catch (const std::exception& e) {
    ending->failure = CommandError::other(e.what());
  }
  done.fire();
}

// The forwarding task's stop action: fires the flow's cancel signal. Let go
// unfired when the forwarding ends by itself, which the flow does not take
// for a stop.
class RecreateFlowCancel {
 public:
  explicit RecreateFlowCancel(CancelSender sender)
      : sender_(new CancelSender(std::move(sender)), [](CancelSender* s) {
          s->drop();
          delete s;
        }) {}
  void operator()() const { sender_->fire(); }

 private:
  std::shared_ptr<CancelSender> sender_;
};

// The stream's items: the flow's progress records in the order sent, then
// the final record or the error item. The flow starts when the first item
// is asked for; dropping the items leaves it running.
class RecreateStreamItems {
 public:
  using Event = core::streaming::StreamEvent<ContainerUpgradeProgress, core::error::CoreApiError>;

  RecreateStreamItems(asio::awaitable<ContainerUpgradeResult> flow, std::shared_ptr<ProgressChannel> progress,
                      std::shared_ptr<RecreateOutcomeSlot> slot, std::string name)
      : flow_(std::move(flow)), progress_(std::move(progress)), slot_(std::move(slot)), name_(std::move(name)) {}
  RecreateStreamItems(RecreateStreamItems&&) noexcept = default;
  RecreateStreamItems& operator=(RecreateStreamItems&&) = delete;
  ~RecreateStreamItems() {
    // Records the flow sends from now on are dropped.
    if (progress_) progress_->close();
  }

  asio::awaitable<std::optional<Event>> next() {
    if (over_) co_return std::nullopt;
    if (flow_) start(co_await asio::this_coro::executor);
    if (!progress_done_) {
      auto [ec, record] = co_await progress_->async_receive(asio::as_tuple(asio::use_awaitable));
      if (ec && ec != asio::experimental::channel_errc::channel_closed) throw boost::system::system_error(ec);
      if (!ec && record) co_return Event::data(std::move(*record));
      // The flow has let go of its sending end: it has ended.
      progress_done_ = true;
    }
    co_await ended_.wait();
    over_ = true;
    co_return last_item();
  }

 private:
  void start(const asio::any_io_executor& executor) {
    auto done = core::streaming::make_cancel_signal(executor);
    ended_ = std::move(done.receiver);
    core::async::spawn_logged(executor, run_recreate_flow(std::move(*flow_), ending_, std::move(done.sender)), name_);
    flow_.reset();
  }

  Event last_item() {
    if (ending_->result) {
      slot_->put(ending_->result->new_container_id);
      return Event::data(ContainerUpgradeProgress{ContainerUpgradeStep::Done, "Upgrade complete", std::nullopt,
                                                  std::move(ending_->result)});
    }
    CommandError failure =
        ending_->failure ? std::move(*ending_->failure) : CommandError::other("the recreate task ended without an outcome");
    // An Other error shows its bare text; every other kind its display text.
    std::string text = failure.kind() == CommandError::Kind::Other ? failure.message() : std::string(failure.what());
    slot_->put(std::move(failure));
    return Event::error(core::error::CoreApiError::other(std::move(text)));
  }

  std::optional<asio::awaitable<ContainerUpgradeResult>> flow_;
  std::shared_ptr<ProgressChannel> progress_;
  std::shared_ptr<RecreateOutcomeSlot> slot_;
  std::string name_;
  std::shared_ptr<RecreateFlowEnding> ending_ = std::make_shared<RecreateFlowEnding>();
  CancelReceiver ended_;
  bool progress_done_ = false;
  bool over_ = false;
};

}  // namespace

asio::awaitable<std::string> recreate_progress_stream(RecreateRequest request, core::engine::EngineClient engine,
                                                      std::shared_ptr<streams::StreamRegistry> registry,
                                                      std::shared_ptr<shell::FrontendChannel> channel) {
  auto executor = co_await asio::this_coro::executor;
  streams::StreamKey key{"upgrade", request.container_id};
  auto progress = streaming::make_task_progress<ContainerUpgradeProgress>(executor);
  auto cancel = core::streaming::make_cancel_signal(executor);
  auto slot = std::make_shared<RecreateOutcomeSlot>();
  std::string name = "recreate flow " + request.container_id;
  // Built, not started: the items start it when first asked.
  auto flow = recreate_container_flow(std::move(request), std::move(engine), std::move(progress.sender),
                                      std::move(cancel.receiver));
  RecreateStreamItems items(std::move(flow), std::move(progress.receiver), slot, std::move(name));
  RecreateFlowCancel stop(std::move(cancel.sender));
  auto forwarding = co_await streaming::spawn_channel_stream_task(std::move(registry), std::move(key),
                                                                  std::move(channel), std::move(items), std::move(stop));
  co_await forwarding.wait();
  co_return slot->take();
}

}  // namespace tidewharf::gui::commands
