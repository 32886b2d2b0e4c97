/*
 * Measures one echo round trip by running the platform's ping program and reading the time it
 * prints. measure_ping_latency checks the address first, builds the command, runs it with a
 * five-second limit and parses its standard output. A refused address, a program that cannot
 * start, a failed run or an unreadable time gives -1.
 */
#include "core/system/ping.hpp"

#include <charconv>
#include <chrono>
#include <string>

#include "platform/ping_command.hpp"

namespace tidewharf::core::system {

bool ping_address_allowed(std::string_view address) {
  if (address.empty() || address.front() == '-') return false;
  for (char c : address) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == ':';
    if (!ok) return false;
  }
  return true;
}

void ping_host_args(platform::ChildCommand& command, std::string_view address) {
  for (auto& arg : platform::ping_once_args()) command.args.push_back(std::move(arg));
  command.args.emplace_back(address);
}

std::optional<double> parse_ping_time(std::string_view output) {
  constexpr std::string_view kKey = "time=";
  auto at = output.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = output.substr(at + kKey.size());
  rest = rest.substr(0, rest.find(kKey));
  std::size_t n = 0;
  while (n < rest.size() && ((rest[n] >= '0' && rest[n] <= '9') || rest[n] == '.')) ++n;
  auto run = rest.substr(0, n);
  // With one full stop or none, find and rfind agree; "1.2.3" makes them differ and is refused
  // instead of being read as 1.2.
  if (run.empty() || run.find('.') != run.rfind('.') || run == ".") return std::nullopt;
  std::string text(run);
  if (text.front() == '.') text.insert(text.begin(), '0');
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

// The address is taken by value so that it lives in the coroutine frame while the ping program
// runs.
boost::asio::awaitable<double> measure_ping_latency(std::string address) {
  if (!ping_address_allowed(address)) co_return -1.0;
  platform::ChildCommand command{.program = platform::kPingProgram};
  ping_host_args(command, address);
  std::optional<platform::CapturedRun> run;
  try {
    run = co_await platform::run_captured_for(std::move(command), std::chrono::seconds(5));
  } catch (const std::exception&) {
    co_return -1.0;  // the program is missing or cannot be started
  }
  if (!run || run->exit_code != 0) co_return -1.0;
  co_return parse_ping_time(run->out).value_or(-1.0);
}

}  // namespace tidewharf::core::system
