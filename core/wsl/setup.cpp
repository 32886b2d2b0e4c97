#include "core/wsl/setup.hpp"

#include <filesystem>
#include <system_error>

#include "core/wsl/commands.hpp"
#include "core/wsl/detect.hpp"
#include "core/wsl/lifecycle.hpp"
#include "core/wsl/text_lines.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::wsl {
namespace asio = boost::asio;
namespace fs = std::filesystem;
using error::CoreApiError;
using ipc::WslSetupPhase;
using ipc::WslSetupProgress;

const std::string kEngineInstallScript =
    "(\n"
    "if command -v dockerd >/dev/null 2>&1 && command -v socat >/dev/null 2>&1 && docker compose version "
    ">/dev/null 2>&1; then\n"
    "  echo \"Docker, compose, and socat already installed, skipping...\"\n"
    "else\n"
    "  for i in 1 2 3; do\n"
    "    echo \"Installation attempt $i/3...\"\n"
    "    if apk update && apk add docker docker-cli-compose socat; then break; fi\n"
    "    [ \"$i\" -lt 3 ] && echo \"Retrying in 3 seconds...\" && sleep 3\n"
    "  done\n"
    "fi\n"
    "if command -v dockerd >/dev/null 2>&1 && command -v socat >/dev/null 2>&1; then\n"
    "  echo \"INSTALL_SUCCESS\"\n"
    "else\n"
    "  echo \"INSTALL_FAILED\" >&2; exit 1\n"
    "fi\n"
    ") 2>&1";

WslSetupPhase classify_install_output_line(std::string_view line) {
  std::string lower(line);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.find("compose") != std::string::npos) return WslSetupPhase::InstallingCompose;
  if (lower.find("socat") != std::string::npos) return WslSetupPhase::InstallingSocat;
  if (lower.find("daemon") != std::string::npos || lower.find("config") != std::string::npos) {
    return WslSetupPhase::ConfiguringDaemon;
  }
  return WslSetupPhase::InstallingDocker;
}

std::vector<WslSetupProgress> install_output_records(std::string_view output) {
  std::vector<WslSetupProgress> records;
  for (const auto line : split_output_lines(output)) {
    records.push_back(WslSetupProgress{ipc::WslInstallingPackages{classify_install_output_line(line), std::string(line)}});
  }
  return records;
}

asio::awaitable<void> check_wsl_platform(const WslRuntime& runtime) {
  const auto status = co_await detect_wsl_engine_status(runtime);
  if (!status.wsl_installed) throw CoreApiError::other("unsupported_platform: WSL is not installed");
  if (!status.vm_platform_enabled) {
    throw CoreApiError::other("unsupported_platform: Virtual Machine Platform is not available");
  }
}

asio::awaitable<void> import_backend_distro(const WslRuntime& runtime, const fs::path& data_dir,
                                            const fs::path& archive) {
  const fs::path folder = data_dir / "distro";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw CoreApiError(error::IoError{ec, "create " + folder.string() + ": " + ec.message()});
  std::vector<std::string> args{"--import",
                                std::string(kWslDistro),
                                platform::utf8_lossy(folder.string()),
                                platform::utf8_lossy(archive.string()),
                                "--version",
                                "2"};
  const auto out = co_await run_wsl_command(runtime, "wsl", std::move(args), runtime.config().timings.import_limit);
  if (!out.success) {
    throw CoreApiError::other("wsl --import failed: " + out.stderr_text + " " + out.stdout_text);
  }
}

asio::awaitable<void> ensure_backend_distro(const WslRuntime& runtime) {
  co_await check_wsl_platform(runtime);
  if (co_await wsl_distro_installed(runtime)) co_return;
  const fs::path& archive = runtime.config().rootfs_path;
  std::error_code ec;
  const auto found = fs::status(archive, ec);
  if (ec || found.type() == fs::file_type::not_found) throw CoreApiError::not_found("root filesystem not found at " + archive.string());
  co_await import_backend_distro(runtime, runtime.config().data_dir, archive);
}

asio::awaitable<std::string> install_engine_packages(const WslRuntime& runtime) {
  std::vector<std::string> words{"sh", "-c", kEngineInstallScript};
  auto output = co_await run_in_wsl_distro_with_timeout(runtime, std::move(words),
                                                        runtime.config().timings.install_limit);
  if (!output) throw CoreApiError::other("Docker Engine setup failed");
  co_return std::move(*output);
}

namespace {

// A record of one of the kinds without members.
template <std::size_t Kind>
std::optional<WslSetupItem> bare_setup_record() {
  return WslSetupItem::ok(WslSetupProgress{decltype(WslSetupProgress::value)(std::in_place_index<Kind>)});
}

std::optional<WslSetupItem> setup_record(WslSetupProgress progress) { return WslSetupItem::ok(std::move(progress)); }

}  // namespace

asio::awaitable<std::optional<WslSetupItem>> WslSetupProducer::next() {
  try {
    auto item = co_await step();
    co_return item;
  } catch (const CoreApiError& e) {
    // The error is the stream's last item.
    stage_ = Stage::Finished;
    co_return WslSetupItem::fail(e);
  }
}

asio::awaitable<std::optional<WslSetupItem>> WslSetupProducer::step() {
  switch (stage_) {
    case Stage::NotStarted:
      stage_ = Stage::Detecting;
      co_return bare_setup_record<0>();  // detecting
    case Stage::Detecting:
      co_await ensure_backend_distro(runtime_);
      stage_ = Stage::DistroPresent;
      co_return bare_setup_record<1>();  // importingDistro
    case Stage::DistroPresent: {
      // Named: GCC destroys a temporary holding a co_await's result twice.
      const std::string output = co_await install_engine_packages(runtime_);
      lines_ = install_output_records(output);
      stage_ = Stage::Lines;
    }
      [[fallthrough]];
    case Stage::Lines:
      if (next_line_ < lines_.size()) co_return setup_record(std::move(lines_[next_line_++]));
      stage_ = Stage::Starting;
      co_return bare_setup_record<3>();  // startingDaemon
    case Stage::Starting: {
      (void)co_await start_wsl_daemon(runtime_);
      auto status = co_await detect_wsl_engine_status(runtime_);
      stage_ = Stage::Finished;
      co_return setup_record(WslSetupProgress{ipc::WslSetupCompleted{std::move(status)}});
    }
    case Stage::Finished: break;
  }
  co_return std::nullopt;
}

WslSetupProducer run_wsl_setup(WslRuntime runtime) { return WslSetupProducer(std::move(runtime)); }

}  // namespace tidewharf::core::wsl
