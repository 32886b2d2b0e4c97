// The "remote" branch of socket_forward: a running forward of the target
// is reused while its engine answers; otherwise a new one is started, its
// every report relayed to the front-end, until it forwards, closes or fails.

#include <variant>

#include "core/async/blocking.hpp"
#include "core/host_resolver/engine_kind.hpp"
#include "core/host_resolver/trusted_host_key.hpp"
#include "gui/commands/forward/forward_log.hpp"
#include "gui/commands/forward/socket_forward.hpp"
#include "gui/state/remote_client.hpp"
#include "platform/base64.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::gui::commands::forward_commands {

namespace asio = boost::asio;
namespace hr = core::host_resolver;
using core::error::CommandError;
using forward::SshForwardStatus;

namespace {

// The credential travels as canonical Base64 of its UTF-8 text.
ipc::RemoteClientConfig with_decoded_credential(ipc::RemoteClientConfig record) {
  std::string error;
  std::optional<std::string> secret = platform::decode_base64(record.auth.secret(), &error);
  if (!secret) throw CommandError(CommandError::Kind::DecodeError, error);
  if (auto at = platform::invalid_utf8_at(*secret)) {
    throw CommandError(CommandError::Kind::FromUtf8Error, "invalid utf-8 sequence from index " + std::to_string(*at));
  }
  record.auth = record.auth.value.index() == 0 ? ipc::Authentication::password(std::move(*secret))
                                               : ipc::Authentication::public_key(std::move(*secret));
  return record;
}

asio::awaitable<std::optional<forward::HostKey>> pinned_key(const CommandContext& ctx,
                                                            const ipc::RemoteClientConfig& record) {
  auto work = [app = ctx.app, record]() -> std::optional<hr::TrustedHostKey> {
    // Only a record that names a saved host has a pin to read.
    if (!record.connection_id) return std::nullopt;
    SQLite::Database db = state::open_gui_database(*app);
    return hr::load_trusted_host_key(db, record);
  };
  std::optional<hr::TrustedHostKey> pin = co_await core::async::run_lookup(std::move(work));
  if (!pin) co_return std::nullopt;
  co_return forward::HostKey{pin->algorithm, pin->fingerprint};
}

// Logs the report and sends its event, as the relay table says.
void relay_report(const forward::StatusMessage& report, const std::string& key, const std::string& url,
                  const ForwardEventSender& events) {
  if (const auto* failure = std::get_if<forward::SshForwardError>(&report)) {
    forward_log()->error("forward error: {}", failure->debug());
    events.send(forward_failure_event(CommandError(CommandError::Kind::ForwardError, failure->what())));
    return;
  }
  const SshForwardStatus status = std::get<SshForwardStatus>(report);
  switch (status) {
    case SshForwardStatus::Unknown:
      forward_log()->warn("forward unknown");
      return;
    case SshForwardStatus::Connected:
    case SshForwardStatus::Forwarding:
      forward_log()->info("forward {}, remote: {}, addr: {}", forward::status_word(status), key, url);
      break;
    default:
      forward_log()->info("forward {}", forward::status_word(status));
      break;
  }
  events.send(forward_status_event(status));
}

}  // namespace

asio::awaitable<void> connect_remote_engine(const CommandContext& ctx, ipc::RemoteClientConfig record,
                                            const ForwardEventSender& events) {
  const ipc::RemoteClientConfig decoded = with_decoded_credential(std::move(record));
  const std::optional<forward::HostKey> pin = co_await pinned_key(ctx, decoded);
  const std::string key = forward::format_ssh_target(decoded);
  const std::string host_id = decoded.connection_id.value_or(key);

  state::DesktopForwardTable table(ctx.state);
  forward::ForwardHooks hooks = state::desktop_forward_hooks(ctx.state, [](const std::exception& e) {
    const auto* command = dynamic_cast<const CommandError*>(&e);
    forward_log()->warn("forward client exists but connection failed: {}, will reconnect",
                        command ? command_error_debug(*command) : std::string(e.what()));
  });
  hooks.relay = [&key, &events](const forward::StatusMessage& report, const std::string& url) {
    relay_report(report, key, url, events);
    return true;
  };
  // A forward that closed or went quiet stays registered; only a failed
  // one is retired.
  hooks.unready = forward::ForwardHooks::Unready::Keep;

  std::optional<forward::ReadyForward> ready;
  std::optional<CommandError> failed;
  try {
    auto starting = forward::reuse_or_create_forward(table, decoded, pin, hooks);
    ready = co_await std::move(starting);
  } catch (const forward::ForwardSetupError& e) {
    using Stage = forward::ForwardSetupError::Stage;
    switch (e.stage()) {
      case Stage::Status:
      case Stage::Create:
        failed.emplace(CommandError::Kind::Error, e.cause());
        break;
      case Stage::Resolve:
        failed = CommandError::other(e.cause());
        break;
      case Stage::Expired:
        failed.emplace(CommandError::Kind::ForwardError, e.what());
        break;
      case Stage::Ready:
      case Stage::Abandoned:
        // Reported by the relayed events.
        break;
    }
  }
  if (failed && failed->kind() == CommandError::Kind::ForwardError) {
    forward_log()->error("forward error: {}", command_error_debug(*failed));
    events.send(forward_failure_event(*failed));
    co_return;
  }
  if (failed) throw *failed;
  if (!ready) co_return;

  const hr::DockerClient client = hr::DockerClient::remote(ready->key, ready->url);
  if (ready->reused) {
    events.send(forward_status_event(SshForwardStatus::Forwarding));
    co_await state::set_current_connection(ctx.state, client, host_id);
    ctx.state.docker_handles->touch(ready->key);
    forward_log()->info("forward client already exists and connection verified");
    co_return;
  }
  hr::RuntimeContext context =
      hr::detect_runtime_context(decoded.runtime_preference, ready->socket_path, std::nullopt, true);
  co_await state::activate_connection(ctx.state, host_id, client, std::move(context));
}

}  // namespace tidewharf::gui::commands::forward_commands
