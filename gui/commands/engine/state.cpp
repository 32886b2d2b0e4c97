#include "gui/commands/engine/state.hpp"

#include <string>

#include "core/host_resolver/runtime_probe.hpp"
#include "core/system/ping.hpp"
#include "gui/commands/args.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;
namespace hr = core::host_resolver;
using ipc::RuntimePreference;

asio::awaitable<nlohmann::ordered_json> validate_socket_path(const nlohmann::json& args) {
  auto path = required_arg<std::string>(args, "validate_socket_path", "path");
  hr::RuntimeProbeResult result = co_await hr::probe_runtime_socket_path(std::move(path), RuntimePreference::Auto);
  co_return result.reachable;
}

asio::awaitable<nlohmann::ordered_json> validate_tcp_address(const nlohmann::json& args) {
  auto address = required_arg<std::string>(args, "validate_tcp_address", "address");
  hr::RuntimeProbeResult result = co_await hr::probe_runtime_tcp_address(std::move(address), RuntimePreference::Auto);
  co_return result.reachable;
}

asio::awaitable<nlohmann::ordered_json> probe_runtime_socket(const nlohmann::json& args) {
  auto path = required_arg<std::string>(args, "probe_runtime_socket", "path");
  auto preference = required_arg<RuntimePreference>(args, "probe_runtime_socket", "preference");
  hr::RuntimeProbeResult result = co_await hr::probe_runtime_socket_path(std::move(path), preference);
  co_return hr::probe_result_json(result);
}

asio::awaitable<nlohmann::ordered_json> probe_runtime_tcp(const nlohmann::json& args) {
  auto address = required_arg<std::string>(args, "probe_runtime_tcp", "address");
  auto preference = required_arg<RuntimePreference>(args, "probe_runtime_tcp", "preference");
  hr::RuntimeProbeResult result = co_await hr::probe_runtime_tcp_address(std::move(address), preference);
  co_return hr::probe_result_json(result);
}

asio::awaitable<nlohmann::ordered_json> ping_host(const nlohmann::json& args) {
  auto address = required_arg<std::string>(args, "ping_host", "address");
  double millis = co_await core::system::measure_ping_latency(std::move(address));
  co_return millis;
}

}  // namespace tidewharf::gui::commands
