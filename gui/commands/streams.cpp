/*
 * Stops a stream named by its scope and id: both are read from the arguments, joined into a key
 * and cancelled in the shared registry, and the wrapper turns the JSON null into the text "null".
 */
#include "gui/commands/streams.hpp"

#include "gui/commands/args.hpp"

namespace tidewharf::gui::commands {

boost::asio::awaitable<nlohmann::json> stop_stream(const state::AppState& state, const nlohmann::json& args) {
  auto scope = required_arg<std::string>(args, "stop_stream", "scope");
  auto id = required_arg<std::string>(args, "stop_stream", "id");
  streams::StreamKey key = streams::build_stream_key(std::move(scope), std::move(id));
  co_await state.stream_registry->cancel_stream(key);
  co_return nullptr;
}

namespace stream_wrappers {

boost::asio::awaitable<std::string> stop_stream(const CommandContext& ctx, Invocation& inv) {
  // The commands:: qualifier is needed, as the bare name would find this wrapper first.
  co_return (co_await commands::stop_stream(ctx.state, inv.args())).dump();
}

}  // namespace stream_wrappers

}  // namespace tidewharf::gui::commands
