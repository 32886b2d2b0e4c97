#include "core/image/progress_streams.hpp"

#include "core/engine/engine_call.hpp"

namespace tidewharf::core::image {
namespace {

using error::CoreApiError;

// Whether the reference carries a tag or digest after its last path part.
bool names_tag(std::string_view image) {
  if (image.find('@') != std::string_view::npos) return true;
  const std::size_t slash = image.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? image : image.substr(slash + 1);
  return last.find(':') != std::string_view::npos;
}

}  // namespace

ipc::PullImageProgress pull_progress_from_event(const EngineProgressEvent& event) {
  return {event.status, event.progress, event.progress_detail, event.id, event.error};
}

ipc::PushImageProgress push_progress_from_event(const EngineProgressEvent& event) {
  return {event.status, event.progress, event.error};
}

ipc::BuildImageProgress build_progress_from_event(const EngineProgressEvent& event) {
  return {event.stream, event.status, event.progress, event.error};
}

engine::EngineRequest pull_image_request(const ipc::PullImageParams& params) {
  engine::Target target("/images/create");
  target.query("fromImage", params.image);
  if (params.options && params.options->tag && !names_tag(params.image)) target.query("tag", *params.options->tag);
  return {.method = "POST",
          .target = target.str(),
          .headers = {{"X-Registry-Auth", registry_auth_header(params.credentials)}}};
}

engine::EngineRequest push_image_request(const std::string& image, const std::optional<std::string>& tag,
                                         const std::optional<ipc::RegistryCredentialParams>& credentials) {
  engine::Target target = engine::named_target("/images", image).literal("/push");
  if (tag) target.query("tag", *tag);
  return {.method = "POST",
          .target = target.str(),
          .headers = {{"X-Registry-Auth", registry_auth_header(credentials)}}};
}

PullProgressStream::PullProgressStream(std::string task_id, EngineProgressEvents events,
                                       std::shared_ptr<PullTaskRegistry> registry, std::optional<std::uint64_t> ticket)
    : task_id_(std::move(task_id)), events_(std::move(events)), registry_(std::move(registry)), ticket_(ticket) {}

streaming::CancelSender PullProgressStream::leave_registry() {
  return ticket_ ? registry_->release_task(task_id_, *ticket_) : registry_->release_task(task_id_);
}

boost::asio::awaitable<std::optional<ProgressResult<ipc::PullImageProgress>>> PullProgressStream::next() {
  using Result = ProgressResult<ipc::PullImageProgress>;
  if (over_) co_return std::nullopt;
  if (last_error_) {
    over_ = true;
    finished_ = leave_registry();
    co_return Result::fail(CoreApiError::other(std::move(*last_error_)));
  }
  std::optional<EngineProgressEvent> event;
  std::optional<CoreApiError> failure;
  try {
    event = co_await events_.next();
  } catch (const CoreApiError& e) {
    failure = e;
  }
  if (failure || !event) {
    over_ = true;
    finished_ = leave_registry();
    if (failure) co_return Result::fail(std::move(*failure));
    co_return std::nullopt;
  }
  last_error_ = event->error;
  co_return Result::ok(pull_progress_from_event(*event));
}

PullProgressStream pull_progress_stream(std::string task_id, EngineProgressEvents events,
                                        std::shared_ptr<PullTaskRegistry> registry,
                                        std::optional<std::uint64_t> ticket) {
  return PullProgressStream(std::move(task_id), std::move(events), std::move(registry), ticket);
}

ProgressStream<ipc::PushImageProgress, EngineProgressEvents> push_progress_stream(
    engine::EngineClient client, const std::string& image, const std::optional<std::string>& tag,
    const std::optional<ipc::RegistryCredentialParams>& credentials) {
  EngineProgressEvents events(std::move(client), push_image_request(image, tag, credentials));
  return {std::move(events), &push_progress_from_event};
}

ProgressStream<ipc::BuildImageProgress, BuildEngineStream> build_progress_stream(ipc::BuildImageParams params,
                                                                                 engine::EngineClient client) {
  return {build_engine_stream(std::move(client), std::move(params)), &build_progress_from_event};
}

}  // namespace tidewharf::core::image
