/*
 * Decodes a bundle request, wires a progress sender and receiver pair between the bundle run and
 * the caller's channel, and registers the run under a key made of the scope "diagnostic" and the
 * host id. The run reports through the sender, while the stream source owns the receiver and the
 * task, whose failures all leave as one error type. The other two commands answer JSON text, one
 * from the current client's key and one from the first downloads folder that can be found.
 */
#include "gui/commands/diagnostic/diagnostic.hpp"

#include <boost/asio/this_coro.hpp>

#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/plugins/base_dirs.hpp"
#include "gui/services/diagnostic/bundle_error.hpp"
#include "gui/services/diagnostic/orchestrator.hpp"
#include "gui/streaming/channel_pump.hpp"
#include "gui/streaming/task_stream.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::commands {

namespace fs = std::filesystem;

fs::path default_downloads_dir(const shell::AppHandle& app) {
  std::optional<fs::path> downloads;
  try {
    downloads = plugins::base_directory(plugins::BaseDirectory::Download, app);
  } catch (const std::exception&) {
    // No such folder on this machine: the fallbacks below answer.
  }
  if (downloads) return *downloads;
  // An empty HOME counts as unset; joined with "Downloads" it would give a relative path.
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / "Downloads";
  // The error_code overload reports a missing temporary folder instead of throwing, so /tmp can
  // answer.
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : temp;
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::diagnostic_wrappers {

namespace asio = boost::asio;
namespace diag = services::diagnostic;

namespace {

// The run as the stream's task: its failure becomes the one error frame.
asio::awaitable<void> bundle_task(std::shared_ptr<shell::AppHandle> app, state::AppState state,
                                  diag::BundleRequest request, diag::ProgressSender progress) {
  // Holds a copy of the message, since what() points into an exception that is gone once its
  // handler ends.
  std::optional<std::string> failure;
  try {
    co_await diag::run_bundle(std::move(app), std::move(state), std::move(request), std::move(progress));
  } catch (const diag::BundleError& e) {
    failure = e.what();
  } catch (const core::error::CommandError& e) {
    failure = e.what();
  } catch (const std::exception& e) {
    // A fault of the run itself (an encoding failure, a runtime error)
    // still ends the stream with its one error frame.
    failure = e.what();
  }
  // Only the text survives: whatever was caught leaves as the "other" kind.
  if (failure) throw core::error::CommandError::other(*failure);
}

}  // namespace

Answer create_diagnostic_bundle(const CommandContext& ctx, Invocation& inv) {
  auto request = required_arg<diag::BundleRequest>(inv.args(), inv.name(), "request");
  auto channel = inv.channel();
  // Must come before the request is moved into the task below, as the key reads its host id.
  streams::StreamKey key = streams::build_stream_key("diagnostic", request.host_id);
  const auto executor = co_await asio::this_coro::executor;
  auto [sender, receiver] = streaming::make_task_progress<diag::BundleProgress>(executor);
  auto progress = std::make_shared<streaming::TaskProgress<diag::BundleProgress>>(std::move(sender));
  // The run goes on after this command has answered, so it gets a state of its own instead of a
  // reference into ctx.
  state::AppState copy = state::clone_app_state(ctx.state);
  streaming::TaskStream<diag::BundleProgress> source(std::move(receiver),
                                                     bundle_task(ctx.app, std::move(copy), std::move(request),
                                                                 std::move(progress)));
  co_await streaming::stream_to_channel(ctx.state.stream_registry, std::move(key), std::move(channel),
                                        std::move(source));
  // The answer is JSON text, hence the word null and not an empty string.
  co_return "null";
}

Answer get_current_host_id(const CommandContext& ctx, Invocation&) {
  state::DockerClient client = co_await state::current_docker_client(ctx.state);
  // to_text adds the JSON quotes, so callers parse the answer to get the bare key.
  co_return json::to_text(state::docker_client_key(client));
}

std::string default_diagnostic_save_dir(const CommandContext& ctx, const Invocation&) {
  return json::to_text(default_downloads_dir(*ctx.app).string());
}

}  // namespace tidewharf::gui::commands::diagnostic_wrappers
