#pragma once

#include <exception>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::async {

// Starts a background coroutine that nobody awaits. Its failure is never
// dropped: an exception that escapes the task is logged (logger "core.async")
// with the task's name. Use this in place of a detached spawn.
void spawn_logged(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task,
                  std::string name);

// The completion handler spawn_logged uses: logs `error`, when set, as the
// failure of the task `name`.
void log_task_failure(const std::string& name, std::exception_ptr error);

}  // namespace tidewharf::core::async
