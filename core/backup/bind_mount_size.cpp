/*
 * Measures a host path by running `du` in a helper container and reading the number it prints. The
 * container is inspected first, outside the try block, so that error reaches the caller; output,
 * an expired limit and a failed run are then each turned into a number, which makes 0 mean unknown
 * as well as empty.
 */
#include "core/backup/bind_mount_size.hpp"

#include <charconv>
#include <exception>
#include <vector>

#include "core/backup/backup_helper.hpp"
#include "core/engine/container_calls.hpp"
#include "platform/logging.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::core::backup {

namespace asio = boost::asio;

std::uint64_t parse_du_size(std::string_view output) {
  const auto pieces = platform::split_unicode_space(output);
  if (pieces.empty()) return 0;
  std::string_view digits = pieces.front();
  // std::from_chars accepts no plus sign, so one is taken off here; a second one, as in "++17",
  // fails the digit check.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  std::uint64_t value = 0;
  // Digits alone can still overflow: 18446744073709551616 is one past the largest u64 and gives 0.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

asio::awaitable<std::uint64_t> estimate_bind_mount_size(engine::EngineClient& client, std::string container_name,
                                                        std::string host_path, std::chrono::milliseconds limit) {
  co_await engine::inspect_container_raw(client, container_name);
  std::vector<std::string> command{"du", "-sb", "/data"};
  auto run = co_await run_in_timed_helper(client, host_path, std::move(command), limit);
  if (run.output) co_return parse_du_size(*run.output);
  auto log = platform::module_logger("tidewharf_core::backup::size");
  if (run.timed_out) {
    log->debug("measuring {} ran out of time", host_path);
    co_return 0;
  }
  try {
    // Reached only without output and without a timeout; run.failure must hold an exception here,
    // since rethrowing a null one is undefined.
    std::rethrow_exception(run.failure);
  } catch (const std::exception& e) {
    // Best effort by design: the answer is 0, the reason only logged.
    log->debug("measuring {} failed: {}", host_path, e.what());
  }
  co_return 0;
}

}  // namespace tidewharf::core::backup
