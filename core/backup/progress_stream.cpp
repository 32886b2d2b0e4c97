/*
 * Starts a job and returns the events its client reads, without waiting for the job. The job, the
 * runner that reads its channel and a relay that waits for the caller's cancel share one strand,
 * so the token is set where JobToken requires it.
 */
#include "core/backup/progress_stream.hpp"

#include <boost/asio/strand.hpp>

#include "core/async/spawn.hpp"
#include "core/backend_host/lifecycle.hpp"

namespace tidewharf::core::backup {
namespace {

namespace asio = boost::asio;
using error::CoreApiError;

asio::awaitable<void> relay_stream_cancel(streaming::CancelReceiver cancel, std::shared_ptr<JobToken> token,
                                          streaming::CancelSender stop_runner) {
  co_await cancel.wait();
  // The token goes first, so the job already sees the cancel when the runner is told to stop.
  token->cancel();
  stop_runner.fire();
}

asio::awaitable<void> run_producer(ProgressJob job, std::shared_ptr<ProgressChannel> channel,
                                   std::shared_ptr<JobToken> token) {
  // Keeps the daemon from stopping for idleness while the job runs.
  auto activity = backend_host::track_request_activity();
  std::optional<CoreApiError> failure;
  try {
    co_await job(channel, token);
  } catch (const CoreApiError& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = CoreApiError::other(e.what());
  }
  // Reached after success and after a caught failure. co_await is not allowed inside a catch
  // block, so the error is kept until here; without this call the producer would wait for an end
  // that never comes.
  co_await channel->finish(std::move(failure));
}

}  // namespace

ProgressEvents start_progress_job(const asio::any_io_executor& executor, ProgressJob job,
                                  streaming::CancelReceiver cancel) {
  auto strand = asio::make_strand(executor);
  auto channel = std::make_shared<ProgressChannel>(strand);
  auto token = std::make_shared<JobToken>(strand);
  // The caller's receiver is used up by the relay, so the runner gets a signal of its own.
  auto runner_stop = streaming::make_cancel_signal(strand);
  async::spawn_logged(strand, relay_stream_cancel(std::move(cancel), token, std::move(runner_stop.sender)),
                      "backup cancel relay");
  async::spawn_logged(strand, run_producer(std::move(job), channel, token), "backup job");
  streaming::StreamRunnerOptions options{.capacity = streaming::kStreamCapacity,
                                         .heartbeat_interval = streaming::kHeartbeatInterval};
  return streaming::run_stream_task(strand, ProgressProducer(channel), options, std::move(runner_stop.receiver));
}

}  // namespace tidewharf::core::backup
