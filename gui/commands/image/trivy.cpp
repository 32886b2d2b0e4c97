/*
 * Manages the image scanner for the front-end: its status, install, update, removal and folder,
 * and the scan of an image. Install and update share one path that forwards progress over the
 * caller's channel. A scan is handed to the stream registry as a ScanEventStream, which starts the
 * scanner only when it is read and turns its frames into the front-end's events. Reading the
 * status and removing the files run through run_blocking, away from the coroutine.
 */
#include "gui/commands/image/trivy.hpp"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "core/async/blocking.hpp"
#include "core/error/command_error.hpp"
#include "core/error/io_error.hpp"
#include "core/managed_binary/error.hpp"
#include "core/managed_binary/feed_env.hpp"
#include "core/managed_binary/manager.hpp"
#include "core/managed_binary/status.hpp"
#include "core/trivy/binary.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/image/image_stream_forward.hpp"
#include "gui/commands/invocation.hpp"
#include "gui/streaming/trivy_install_frames.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::gui::commands::trivy_commands {

namespace asio = boost::asio;
namespace managed = core::managed_binary;
using core::error::CommandError;
using core::error::CoreApiError;

namespace {

// Made on the first use by any of these commands and kept for the process.
std::shared_ptr<const managed::ReleaseFeedClient> scanner_feed_client() {
  static std::once_flag once;
  static std::shared_ptr<const managed::ReleaseFeedClient> client;
  // The feed settings are read from the environment once, so later changes have no effect. If
  // making the client throws, the flag stays unset and the next caller tries again.
  std::call_once(once, [] { client = std::make_shared<const managed::ReleaseFeedClient>(managed::read_release_feed_env()); });
  return client;
}

managed::ManagedBinaryContext scanner_context(const CommandContext& ctx) {
  return {ctx.app->app_data_dir(), scanner_feed_client()};
}

asio::awaitable<std::string> start_install(const CommandContext& ctx, Invocation& inv, bool update) {
  auto channel = inv.channel();
  auto spec = core::trivy::trivy_binary_spec(scanner_context(ctx));
  // The lambda refers to spec and update in this coroutine's frame, which stays alive while the
  // call is awaited. It moves spec away, so it can be run only once.
  co_return co_await image_commands::forward_image_stream(
      ctx, std::move(channel), "trivy-install", "trivy",
      [&](const asio::any_io_executor& executor, core::streaming::CancelReceiver stop) {
        return streaming::TrivyDownloadStream(managed::start_managed_binary_install(
            executor, std::move(spec), std::nullopt, update, std::move(stop)));
      });
}

}  // namespace

asio::awaitable<std::string> get_trivy_status(const CommandContext& ctx, Invocation&) {
  const auto context = scanner_context(ctx);
  // The folder is copied into the lambda, so the work does not depend on ctx.
  auto read = [base = context.base_dir] {
    return managed::read_managed_binary_status(core::trivy::trivy_install_dir(base),
                                               std::string(core::trivy::kTrivyName));
  };
  const managed::ManagedBinaryStatus status = co_await core::async::run_blocking(std::move(read));
  // All five keys are present in this order whatever the state. No release feed is asked here, so
  // latest_version stays null and has_update false.
  nlohmann::ordered_json out = {{"installed", status.installed},
                                {"current_version", nullptr},
                                {"latest_version", nullptr},
                                {"has_update", false},
                                {"install_path", nullptr}};
  if (status.version) out["current_version"] = *status.version;
  if (status.installed) out["install_path"] = status.path.string();
  // A path need not be valid UTF-8, and dump would throw on such bytes by default; here they are
  // replaced.
  co_return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

asio::awaitable<std::string> install_trivy(const CommandContext& ctx, Invocation& inv) {
  co_return co_await start_install(ctx, inv, false);
}

asio::awaitable<std::string> update_trivy(const CommandContext& ctx, Invocation& inv) {
  co_return co_await start_install(ctx, inv, true);
}

asio::awaitable<std::string> remove_trivy(const CommandContext& ctx, Invocation&) {
  // The folder is worked out before the work is handed over, and the lambda owns its copy.
  auto remove = [dir = core::trivy::trivy_install_dir(ctx.app->app_data_dir())] {
    managed::remove_managed_binary_dir(dir);
    return true;
  };
  try {
    (void)co_await core::async::run_blocking(std::move(remove));
  } catch (const managed::ManagedBinaryError& e) {
    // Only the manager's own errors are turned into a command error here; other exceptions pass
    // through as they are.
    throw CommandError::other(e.what());
  }
  co_return "null";
}

asio::awaitable<std::string> open_trivy_dir(const CommandContext& ctx, Invocation&) {
  const auto dir = core::trivy::trivy_install_dir(ctx.app->app_data_dir());
  std::error_code ec;
  // The folder is made when absent, so it can be opened before the scanner is installed. Both
  // calls write ec, so the check below sees the result of the last one: if exists fails it returns
  // false, and creating the folder decides.
  if (!std::filesystem::exists(dir, ec)) std::filesystem::create_directories(dir, ec);
  if (ec) throw CommandError(core::error::IoError::from(ec));
  const auto executor = co_await asio::this_coro::executor;
  try {
    // The desktop's opener of folders; neither waited for nor stopped.
    platform::spawn_reaped(executor, platform::ChildCommand{"xdg-open", {dir.string()}, {}, std::nullopt});
  } catch (const std::system_error& e) {
    // Only a failure to start the opener is reported. What it does afterwards is not known here,
    // since it is not waited for.
    throw CommandError(core::error::IoError::from(e.code()));
  }
  co_return "null";
}

asio::awaitable<std::string> scan_image(const CommandContext& ctx, Invocation& inv) {
  const auto& args = inv.args();
  auto image = required_arg<std::string>(args, inv.name(), "image");
  auto db_repository = optional_arg<std::string>(args, inv.name(), "dbRepository");
  auto channel = inv.channel();
  // The image is copied into the request because the stream key below takes the original.
  core::trivy::TrivyScanRequest request{ctx.app->app_data_dir(), image, std::move(db_repository)};
  ScanEventStream stream(ctx.state.trivy_scan_slot, std::move(request));
  // The key joins the kind of stream with the image, so scans of different images have different
  // keys.
  streams::StreamKey key{"trivy-scan", std::move(image)};
  // The scan process is stopped by dropping the stream, which the
  // forwarding task does when it stops.
  auto abort = [] {};
  // The "null" answer carries no result; progress, report and errors all travel over the channel.
  co_await streaming::spawn_channel_stream_task(ctx.state.stream_registry, std::move(key), std::move(channel),
                                                std::move(stream), std::move(abort));
  co_return "null";
}

// Each call gives one event, and the members remember how far the stream is. The first call
// announces the scan, the second checks the image and starts the scanner, and later ones translate
// its frames. Nothing runs until the reader asks.
asio::awaitable<std::optional<ScanStreamEvent>> ScanEventStream::next() {
  if (over_) co_return std::nullopt;
  // The announcement comes before the image is checked, so even a refused image gives a start
  // event and then the error.
  if (!announced_) {
    announced_ = true;
    co_return ScanStreamEvent::data(ScanEvent{std::monostate{}});
  }
  if (!scan_) {
    if (auto refused = core::trivy::refuse_trivy_scan_image(request_.image)) {
      // No scan exists after a refusal, so without this flag the next call would check the image
      // again and repeat the error instead of ending the stream.
      over_ = true;
      const ipc::TrivyFailure failure{std::string(refused->code()), refused->text() ? *refused->text() : "", std::nullopt};
      co_return ScanStreamEvent::error(streaming::trivy_failure_error(failure));
    }
    // The reader is shared: the request carries one pointer into the scan, and report_ keeps the
    // other to collect the outcome. It must be set before request_ is moved away below, which
    // happens once since scan_ is then filled.
    report_ = std::make_shared<ScanReportReader>();
    request_.report_reader = report_;
    const auto executor = co_await asio::this_coro::executor;
    scan_.emplace(core::trivy::trivy_scan_stream(executor, slot_, std::move(request_)));
  }
  auto frame = co_await scan_->next();
  if (!frame) co_return std::nullopt;
  using Kind = core::streaming::StreamEventKind;
  // Frames without a payload keep their kind, and a dropped frame keeps its count. Only data
  // frames go on to be told apart by what they hold.
  switch (frame->kind()) {
    case Kind::Heartbeat: co_return ScanStreamEvent::heartbeat();
    case Kind::Dropped: co_return ScanStreamEvent::dropped(frame->dropped_count());
    case Kind::End: co_return ScanStreamEvent::end();
    case Kind::Error: co_return ScanStreamEvent::error(std::move(frame->error()));
    case Kind::Data: break;
  }
  auto& value = frame->item().value;
  if (auto* progress = std::get_if<ipc::TrivyScanProgress>(&value)) {
    co_return ScanStreamEvent::data(ScanEvent{ScanProgress{std::move(progress->message)}});
  }
  // The scanner reports its failure as data, but the front-end gets it as an error event, in the
  // same form as a refused image.
  if (auto* failure = std::get_if<ipc::TrivyFailure>(&value)) {
    co_return ScanStreamEvent::error(streaming::trivy_failure_error(*failure));
  }
  // A result frame: the report reader has read the report.
  frame.reset();
  // The variable value referred into the frame just released and must not be used from here on.
  // The outcome is either a message, when the report gave no result, or the finished ScanResult.
  ScanOutcome outcome = report_->take_outcome();
  if (auto* message = std::get_if<std::string>(&outcome)) {
    co_return ScanStreamEvent::error(CoreApiError::other(std::move(*message)));
  }
  co_return ScanStreamEvent::data(ScanEvent{std::move(std::get<ScanResult>(outcome))});
}

}  // namespace tidewharf::gui::commands::trivy_commands
