#include "core/tunnel/binary.hpp"

#include <system_error>
#include <variant>

#include "core/async/blocking.hpp"
#include "core/error/core_api_error.hpp"
#include "core/managed_binary/status.hpp"
#include "core/tunnel/cloudflared_release.hpp"
#include "core/tunnel/tunnel_log.hpp"
#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::tunnel {
namespace {

namespace asio = boost::asio;
using error::CoreApiError;

std::string exit_status_text(int code) {
  if (code < 0) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(code));
    return std::string("exit code: ") + buffer;
  }
  return "exit code: " + std::to_string(code);
}

// The version line of standard output, else of standard error.
std::optional<std::string> version_in(const platform::CapturedRun& run) {
  for (const std::string* output : {&run.out, &run.err}) {
    auto parsed = parse_cloudflared_version_output(platform::utf8_lossy(*output));
    if (auto* version = std::get_if<std::string>(&parsed)) return std::move(*version);
  }
  return std::nullopt;
}

ipc::TunnelInstallProgress install_frame(const managed_binary::InstallStep& step) {
  if (step.stage == "downloading") return ipc::TunnelInstallProgress::downloading({step.bytes, step.total});
  if (step.stage == "verifying") return ipc::TunnelInstallProgress::verifying();
  if (step.stage == "extracting" || step.stage == "installing") return ipc::TunnelInstallProgress::extracting();
  return ipc::TunnelInstallProgress::resolving_release();
}

}  // namespace

std::filesystem::path cloudflared_path(const std::filesystem::path& bin_dir) { return bin_dir / kCloudflaredExecutable; }

std::string current_cloudflared_asset_name() {
  return std::string(cloudflared_release_asset(managed_binary::build_release_platform()));
}

managed_binary::ManagedBinarySpec cloudflared_binary_spec(const CloudflaredBinaryContext& context) {
  return {.install_dir = context.bin_dir,
          .name = "cloudflared",
          .repository = "cloudflare/cloudflared",
          .executable_name = kCloudflaredExecutable,
          .version_args = {"--version"},
          .asset_name = current_cloudflared_asset_name(),
          .version_parser = parse_cloudflared_version_output};
}

asio::awaitable<std::string> cloudflared_version(std::filesystem::path executable) {
  platform::ChildCommand command;
  command.program = executable.string();
  command.args.push_back("--version");
  platform::CapturedRun run;
  try {
    run = co_await platform::run_captured(std::move(command));
  } catch (const std::system_error& e) {
    throw CoreApiError(error::IoError::from(e));
  }
  if (run.exit_code != 0) throw CoreApiError::other("cloudflared --version exited with " + exit_status_text(run.exit_code));
  if (auto version = version_in(run)) co_return std::move(*version);
  throw CoreApiError::other("cloudflared --version returned no output");
}

asio::awaitable<ipc::TunnelStatusResult> cloudflared_status(CloudflaredBinaryContext context) {
  const std::filesystem::path dir = context.bin_dir;
  // Named before the co_await: GCC 12 destroys a temporary lambda of a
  // co_await expression twice (its captured path freed twice).
  auto read_status = [dir] { return managed_binary::read_managed_binary_status(dir, kCloudflaredExecutable); };
  auto status = co_await async::run_blocking(std::move(read_status));
  ipc::TunnelStatusResult result{.installed = status.installed,
                                 .binary_path = platform::utf8_lossy(status.path.string()),
                                 .version = status.version,
                                 .platform_asset = current_cloudflared_asset_name()};
  if (result.installed && !result.version) {
    try {
      result.version = co_await cloudflared_version(status.path);
    } catch (const CoreApiError& e) {
      // A tool that cannot say its version is still installed; the status
      // reports the version as unknown.
      tunnel_log()->debug("cloudflared version unknown: {}", e.what());
      result.version.reset();
    }
  }
  co_return result;
}

asio::awaitable<ipc::TunnelInstallCompleted> ensure_cloudflared(
    CloudflaredBinaryContext context, std::function<void(const ipc::TunnelInstallProgress&)> progress) {
  const std::filesystem::path path = cloudflared_path(context.bin_dir);
  if (managed_binary::metadata_readable(path)) {
    std::string version = co_await cloudflared_version(path);
    co_return ipc::TunnelInstallCompleted{platform::utf8_lossy(path.string()), std::move(version)};
  }
  if (!context.installer) throw CoreApiError::not_found("cloudflared binary");
  auto installed = co_await context.installer->install(
      cloudflared_binary_spec(context),
      [&progress](const managed_binary::InstallStep& step) { progress(install_frame(step)); });
  co_return ipc::TunnelInstallCompleted{platform::utf8_lossy(installed.path.string()), installed.version};
}

}  // namespace tidewharf::core::tunnel
