/*
 * Turns a running `docker compose pull` into a stream of progress records, one for each line of
 * output. The streaming runner polls the producer's next(), which starts the child on the first
 * poll and then waits for a line or for the caller's cancel, whichever comes first. After a cancel
 * the child is killed but its remaining lines are still read, and its exit code no longer counts.
 * Once an error or the end has been given, further polls answer with nothing.
 */
#include "core/compose/progress.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/compose/arguments.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::compose {
namespace {

using error::CoreApiError;
using error::IoError;
using namespace boost::asio::experimental::awaitable_operators;

// An I/O error like that of a broken pipe, so that callers need no separate case for output that
// is not text.
CoreApiError invalid_utf8_error() {
  return CoreApiError(
      IoError{std::make_error_code(std::errc::illegal_byte_sequence), "stream did not contain valid UTF-8"});
}

}  // namespace

struct ComposePullProducer::State {
  platform::ChildCommand command;
  std::optional<std::string> service;
  streaming::CancelReceiver cancel;
  streaming::CancelSender completion;
  // Null until the first next(), which is how that call knows it has to start the child.
  std::unique_ptr<platform::ChildLines> child;
  // The start of the child's error output, enough to tell a docker command
  // line without compose.
  std::string errors;
  // Stays set once the cancel is seen: next() then stops waiting for the signal and ignores the
  // exit code.
  bool cancelled = false;
  bool finished = false;

  // Marks the end along with building the error, so the error is the last item and the next poll
  // gets nothing.
  std::optional<ComposePullResult> fail(CoreApiError e) {
    finished = true;
    return ComposePullResult::fail(std::move(e));
  }
};

ComposePullProducer::ComposePullProducer(platform::ChildCommand command, std::optional<std::string> service,
                                         streaming::CancelReceiver cancel, streaming::CancelSender completion)
    : state_(std::make_unique<State>(
          State{std::move(command), std::move(service), std::move(cancel), std::move(completion)})) {}
ComposePullProducer::ComposePullProducer(ComposePullProducer&&) noexcept = default;
ComposePullProducer& ComposePullProducer::operator=(ComposePullProducer&&) noexcept = default;
// The child goes first (killed when still running), then the completion
// signal fires as the state's last member.
ComposePullProducer::~ComposePullProducer() {
  // A producer that was moved from has no state left.
  if (state_) state_->child.reset();
}

boost::asio::awaitable<std::optional<ComposePullResult>> ComposePullProducer::next() {
  State& s = *state_;
  if (s.finished) co_return std::nullopt;
  try {
    if (!s.child) {
      try {
        s.child = std::make_unique<platform::ChildLines>(co_await boost::asio::this_coro::executor, s.command);
      } catch (const std::system_error& e) {
        co_return s.fail(IoError::from(e));
      }
      // A cancel that came before the start still ends the child at once.
      if (s.cancel.fired()) {
        s.cancelled = true;
        if (!s.child->exited()) s.child->kill();
      }
    }
    for (;;) {
      std::optional<platform::ChildLine> line;
      try {
        // Once the signal has fired, waiting for it again could win over the child each time and
        // the remaining lines would never be read.
        if (s.cancelled) {
          line = co_await s.child->next();
        } else {
          // The first of the two to finish ends the other's wait; index 0 is the cancel and index
          // 1 the child's line.
          auto woke = co_await (s.cancel.wait() || s.child->next());
          if (woke.index() == 0) {
            s.cancelled = true;
            if (!s.child->exited()) s.child->kill();
            // Back to reading, now from the child alone, to deliver what it had already printed.
            continue;
          }
          line = std::get<1>(std::move(woke));
        }
      } catch (const std::system_error& e) {
        if (!s.cancelled) s.child->kill();
        co_return s.fail(IoError::from(e));
      }
      if (!line) break;
      if (!platform::valid_utf8(line->text)) {
        if (!s.cancelled) s.child->kill();
        co_return s.fail(invalid_utf8_error());
      }
      const auto stream = line->stream == platform::ChildStream::Out ? ipc::ComposePullStream::Stdout
                                                                     : ipc::ComposePullStream::Stderr;
      constexpr std::size_t kErrorsKept = 4096;
      // The size is checked before the line is added, so the last line is kept whole: with 4095
      // bytes held, a line of 100 brings it to 4196.
      if (stream == ipc::ComposePullStream::Stderr && s.errors.size() < kErrorsKept) {
        s.errors += line->text;
        s.errors += '\n';
      }
      // Named: a braced temporary in a co_return or co_await is destroyed
      // twice by this compiler.
      ipc::ComposePullProgress record{std::move(line->text), stream, s.service};
      co_return ComposePullResult::ok(std::move(record));
    }
    // The output can end while the child is still running; after a cancel it must not keep the
    // wait below from returning.
    if (s.cancelled && !s.child->exited()) s.child->kill();
    const int code = co_await s.child->wait();
    s.finished = true;
    // A killed child does not end with 0 either, so after a cancel the code says nothing about the
    // pull.
    if (!s.cancelled && code != 0) {
      if (compose_plugin_missing(s.errors)) co_return ComposePullResult::fail(compose_missing_error());
      co_return ComposePullResult::fail(
          CoreApiError::other("docker compose pull exited with status " + std::to_string(code)));
    }
    co_return std::nullopt;
  } catch (const std::system_error& e) {
    // The child's status could not be had.
    co_return s.fail(IoError::from(e));
  }
}

ComposePullEvents start_compose_pull_stream(const boost::asio::any_io_executor& executor,
                                            platform::ChildCommand command, std::optional<std::string> service,
                                            streaming::CancelReceiver cancel) {
  // The runner's own stop: fired when the producer is dropped, which the
  // runner does once the producer has ended.
  auto done = streaming::make_cancel_signal(executor);
  ComposePullProducer producer(std::move(command), std::move(service), std::move(cancel), std::move(done.sender));
  // The runner gets the producer's completion signal and not the caller's cancel, which would stop
  // it before the remaining lines were delivered.
  return streaming::run_stream_task(executor, std::move(producer),
                                    {.capacity = streaming::kStreamCapacity,
                                     .heartbeat_interval = streaming::kHeartbeatInterval},
                                    std::move(done.receiver));
}

}  // namespace tidewharf::core::compose
