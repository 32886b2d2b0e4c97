#pragma once

// The compose pull stream: every line the pull prints, on either stream,
// becomes one progress record as it is read; nothing is parsed. The
// caller's cancel signal kills the pull; the lines already in the pipes are
// still delivered.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/error/core_api_error.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/runner.hpp"
#include "core/streaming/stream_event.hpp"
#include "ipc_types/compose.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::core::compose {

using ComposePullResult = streaming::StreamResult<ipc::ComposePullProgress, error::CoreApiError>;
using ComposePullEvents = streaming::StreamEvents<ipc::ComposePullProgress, error::CoreApiError>;

// The producer of one pull. Starts the child on its first poll. Its last
// item is an error when the child could not start, a pipe failed or held
// bytes that are not UTF-8 (the child is killed first), or the child exited
// with a code other than 0 without being cancelled. Dropping it kills a
// child still running and fires the completion signal.
class ComposePullProducer {
 public:
  ComposePullProducer(platform::ChildCommand command, std::optional<std::string> service,
                      streaming::CancelReceiver cancel, streaming::CancelSender completion);
  ComposePullProducer(ComposePullProducer&&) noexcept;
  ComposePullProducer& operator=(ComposePullProducer&&) noexcept;
  ~ComposePullProducer();

  boost::asio::awaitable<std::optional<ComposePullResult>> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs the pull under the streaming runner (256 items, a heartbeat every
// 15 s). The runner is stopped once the producer has finished or has been
// dropped; `cancel` only tells the producer to kill the child.
ComposePullEvents start_compose_pull_stream(const boost::asio::any_io_executor& executor,
                                            platform::ChildCommand command, std::optional<std::string> service,
                                            streaming::CancelReceiver cancel);

}  // namespace tidewharf::core::compose
