#include "gui/commands/command_wrappers.hpp"

#include "gui/commands/homelab/fleet.hpp"
#include "gui/commands/image/image.hpp"
#include "gui/commands/engine/state.hpp"
#include "gui/commands/streams.hpp"
#include "gui/commands/container/terminal.hpp"

namespace tidewharf::gui::commands::wrappers {

namespace {

// The result as the front-end receives it.
template <class Json>
std::string answer_text(const Json& value) {
  return value.dump();
}

}  // namespace

Answer stop_stream(const CommandContext& ctx, Invocation& inv) {
  co_return answer_text(co_await commands::stop_stream(ctx.state, inv.args()));
}
Answer validate_socket_path(const CommandContext&, Invocation& inv) {
  co_return answer_text(co_await commands::validate_socket_path(inv.args()));
}
Answer validate_tcp_address(const CommandContext&, Invocation& inv) {
  co_return answer_text(co_await commands::validate_tcp_address(inv.args()));
}
Answer probe_runtime_socket(const CommandContext&, Invocation& inv) {
  co_return answer_text(co_await commands::probe_runtime_socket(inv.args()));
}
Answer probe_runtime_tcp(const CommandContext&, Invocation& inv) {
  co_return answer_text(co_await commands::probe_runtime_tcp(inv.args()));
}
Answer ping_host(const CommandContext&, Invocation& inv) {
  co_return answer_text(co_await commands::ping_host(inv.args()));
}
Answer open_terminal(const CommandContext& ctx, Invocation& inv) {
  auto channel = inv.channel();
  co_return answer_text(co_await commands::open_terminal(ctx.state, inv.args(), std::move(channel)));
}
Answer resize_terminal(const CommandContext& ctx, Invocation& inv) {
  co_return answer_text(co_await commands::resize_terminal(ctx.state, inv.args()));
}
Answer handle_terminal_event(const CommandContext& ctx, Invocation& inv) {
  co_return answer_text(co_await commands::handle_terminal_event(ctx.state, inv.args()));
}
Answer check_image_upgrade(const CommandContext& ctx, Invocation& inv) {
  co_return answer_text(co_await commands::check_image_upgrade(ctx.state, inv.args()));
}
Answer fleet_round_stream(const CommandContext& ctx, Invocation& inv) {
  auto channel = inv.channel();
  co_return answer_text(co_await commands::fleet_round_stream(ctx.state, std::move(channel)));
}

}  // namespace tidewharf::gui::commands::wrappers
