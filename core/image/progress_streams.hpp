#pragma once

// The producers behind the pull, push and build streams: each engine message
// becomes one progress record. A message that carries an error text is
// passed on as its record, and the producer then ends with that text as an
// `Other` error, so a failed operation never ends as a success.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/engine/client.hpp"
#include "core/error/core_api_error.hpp"
#include "core/image/build_context.hpp"
#include "core/image/engine_progress.hpp"
#include "core/image/pull_tasks.hpp"
#include "core/streaming/runner.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_progress.hpp"
#include "ipc_types/image_transfer.hpp"

namespace tidewharf::core::image {

template <class T>
using ProgressResult = streaming::StreamResult<T, error::CoreApiError>;

ipc::PullImageProgress pull_progress_from_event(const EngineProgressEvent& event);
ipc::PushImageProgress push_progress_from_event(const EngineProgressEvent& event);
ipc::BuildImageProgress build_progress_from_event(const EngineProgressEvent& event);

// The engine's image-create request of a pull: the image, its tag when the
// options give one, and the registry login.
engine::EngineRequest pull_image_request(const ipc::PullImageParams& params);

// The engine's push request of an image, with the tag query and the login.
engine::EngineRequest push_image_request(const std::string& image, const std::optional<std::string>& tag,
                                         const std::optional<ipc::RegistryCredentialParams>& credentials);

// The pull producer. The starter has registered `task_id` in the registry;
// whichever way the producer ends by itself, the task leaves the registry in
// the same poll. Its sender is kept until the runner lets go of the
// producer, so the run's last item and its End or Error still reach the
// reader before the run is told to stop. With a ticket it takes out only
// the registration the ticket names, never a newer pull under the same id.
class PullProgressStream {
 public:
  PullProgressStream(std::string task_id, EngineProgressEvents events, std::shared_ptr<PullTaskRegistry> registry,
                     std::optional<std::uint64_t> ticket = std::nullopt);
  boost::asio::awaitable<std::optional<ProgressResult<ipc::PullImageProgress>>> next();

 private:
  streaming::CancelSender leave_registry();
  std::string task_id_;
  EngineProgressEvents events_;
  std::shared_ptr<PullTaskRegistry> registry_;
  std::optional<std::uint64_t> ticket_;
  std::optional<std::string> last_error_;
  bool over_ = false;
  streaming::CancelSender finished_;  // fires when the producer is dropped
};

PullProgressStream pull_progress_stream(std::string task_id, EngineProgressEvents events,
                                        std::shared_ptr<PullTaskRegistry> registry,
                                        std::optional<std::uint64_t> ticket = std::nullopt);

// The push and build producers: records from a source of engine messages.
template <class Record, class Source>
class ProgressStream {
 public:
  using Convert = Record (*)(const EngineProgressEvent&);
  ProgressStream(Source source, Convert convert) : source_(std::move(source)), convert_(convert) {}

  boost::asio::awaitable<std::optional<ProgressResult<Record>>> next() {
    using Result = ProgressResult<Record>;
    if (over_) co_return std::nullopt;
    if (last_error_) {
      over_ = true;
      co_return Result::fail(error::CoreApiError::other(std::move(*last_error_)));
    }
    std::optional<EngineProgressEvent> event;
    std::optional<error::CoreApiError> failure;
    try {
      event = co_await source_.next();
    } catch (const error::CoreApiError& e) {
      failure = e;
    }
    if (failure) {
      over_ = true;
      co_return Result::fail(std::move(*failure));
    }
    if (!event) {
      over_ = true;
      co_return std::nullopt;
    }
    last_error_ = event->error;
    co_return Result::ok(convert_(*event));
  }

 private:
  Source source_;
  Convert convert_;
  std::optional<std::string> last_error_;
  bool over_ = false;
};

ProgressStream<ipc::PushImageProgress, EngineProgressEvents> push_progress_stream(
    engine::EngineClient client, const std::string& image, const std::optional<std::string>& tag,
    const std::optional<ipc::RegistryCredentialParams>& credentials);

ProgressStream<ipc::BuildImageProgress, BuildEngineStream> build_progress_stream(ipc::BuildImageParams params,
                                                                                 engine::EngineClient client);

// Passes a run's events on unchanged and tells the run once they have been
// read to the end (the sender fires); dropped early, the sender is dropped,
// which cancels the run as well.
template <class T, class E>
class FinishSignalStream {
 public:
  FinishSignalStream(streaming::StreamEvents<T, E> events, streaming::CancelSender sender)
      : events_(std::move(events)), sender_(std::move(sender)) {}

  boost::asio::awaitable<std::optional<streaming::StreamEvent<T, E>>> next() {
    if (ended_) co_return std::nullopt;
    auto event = co_await events_.next();
    if (!event) {
      ended_ = true;
      if (sender_) {
        sender_->fire();
        sender_.reset();
      }
    }
    co_return event;
  }

 private:
  streaming::StreamEvents<T, E> events_;
  std::optional<streaming::CancelSender> sender_;
  bool ended_ = false;
};

template <class T, class E>
FinishSignalStream<T, E> finish_signal_stream(streaming::StreamEvents<T, E> events, streaming::CancelSender sender) {
  return FinishSignalStream<T, E>(std::move(events), std::move(sender));
}

}  // namespace tidewharf::core::image
