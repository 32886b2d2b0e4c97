#include "core/tunnel/install_task.hpp"

namespace tidewharf::core::tunnel {

boost::asio::awaitable<void> cloudflared_install_task(CloudflaredBinaryContext context, InstallSender progress) {
  std::optional<error::CoreApiError> failure;
  std::optional<ipc::TunnelInstallCompleted> done;
  try {
    // Named before the co_await: GCC 12 destroys a temporary lambda of a
    // co_await expression twice.
    auto on_step = [offer = progress.offerer()](const ipc::TunnelInstallProgress& step) { offer(step); };
    done = co_await ensure_cloudflared(std::move(context), std::move(on_step));
  } catch (const error::CoreApiError& e) {
    failure = e;
  }
  if (failure) {
    co_await progress.fail(std::move(*failure));
    co_return;
  }
  if (!co_await progress.send(ipc::TunnelInstallProgress::completed(std::move(*done)))) co_return;
  co_await progress.finish();
}

}  // namespace tidewharf::core::tunnel
