/*
 * Starts a coroutine whose completion handler turns an escaped exception into an error log line.
 */
#include "core/async/spawn.hpp"

#include <utility>

#include <boost/asio/co_spawn.hpp>

#include "platform/logging.hpp"

namespace tidewharf::core::async {

void log_task_failure(const std::string& name, std::exception_ptr error) {
  // A task that ends normally also comes here, with a null pointer that cannot be rethrown.
  if (!error) return;
  const auto log = platform::module_logger("core.async");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    log->error("background task {} failed: {}", name, e.what());
  } catch (...) {
    log->error("background task {} failed with a non-standard exception", name);
  }
}

void spawn_logged(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                  std::string name) {
  // The handler owns the name because the task can outlive this call.
  boost::asio::co_spawn(executor, std::move(task),
                        [name = std::move(name)](std::exception_ptr error) { log_task_failure(name, error); });
}

}  // namespace tidewharf::core::async
