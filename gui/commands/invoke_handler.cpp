/*
 * Takes a front-end call from its name to its one answer. The name is looked up in the command
 * table; a synchronous entry runs and answers at once, while a spawned one becomes a task that
 * owns copies of what it needs. Both ways turn an exception into a JSON error value in the same
 * function, so the front-end sees one set of error forms.
 */
#include "gui/commands/invoke_handler.hpp"

#include <exception>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/async/spawn.hpp"
#include "core/error/command_error.hpp"
#include "core/error/command_error_json.hpp"
#include "gui/commands/args.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace {

namespace asio = boost::asio;
using core::error::CommandError;

// The context and the invocation are the task's own, so the wrapper's
// references stay good for its whole run.
asio::awaitable<void> run_spawned(CommandContext ctx, Invocation invocation, SpawnedWrapper wrapper) {
  // An entry without a wrapper still has to be answered, or the front-end would wait for ever.
  if (wrapper == nullptr) {
    invocation.reject(not_available_error(invocation.name()));
    co_return;
  }
  co_await answer_with(invocation, wrapper(ctx, invocation));
}

void run_synchronous(const CommandEntry& entry, const CommandContext& ctx, Invocation& invocation) {
  if (entry.synchronous == nullptr) {
    invocation.reject(not_available_error(invocation.name()));
    return;
  }
  std::string result;
  try {
    result = entry.synchronous(ctx, invocation);
  } catch (...) {
    invocation.reject(command_failure_answer(invocation.name(), std::current_exception()));
    return;
  }
  // Outside the try on purpose of order: if resolving threw inside it, the handler would try to
  // reject a call whose answer was already taken.
  invocation.resolve(std::move(result));
}

}  // namespace

// The JSON error value of a wrapper's failure. A wrapper fails only with
// CommandError or InvalidArgs; anything else is a fault of the wrapper,
// logged and answered as Other with its text.
std::string command_failure_answer(const std::string& command, const std::exception_ptr& error) {
  // Rethrows to sort the failure by type. An InvalidArgs text is turned into a quoted JSON string,
  // whereas a CommandRejection is returned untouched and so must already hold JSON.
  try {
    std::rethrow_exception(error);
  } catch (const CommandError& e) {
    return core::error::command_error_json(e).dump();
  } catch (const InvalidArgs& e) {
    return nlohmann::json(e.what()).dump();
  } catch (const CommandRejection& e) {
    return e.what();
  } catch (const std::exception& e) {
    platform::module_logger("tidewharf_lib::commands")->error("command {} failed unexpectedly: {}", command, e.what());
    return core::error::command_error_json(CommandError::other(e.what())).dump();
  } catch (...) {
    platform::module_logger("tidewharf_lib::commands")->error("command {} failed with an unknown exception", command);
    return core::error::command_error_json(CommandError::other("command " + command + " failed")).dump();
  }
}

asio::awaitable<void> answer_with(Invocation& invocation, asio::awaitable<std::string> body) {
  // Either the result or the failure is set after the try, never both, and the answer is given
  // outside it, so that an error while answering is not taken for a failure of the body.
  std::optional<std::string> result;
  std::exception_ptr failure;
  try {
    result = co_await std::move(body);
  } catch (...) {
    failure = std::current_exception();
  }
  if (result) {
    invocation.resolve(std::move(*result));
  } else {
    invocation.reject(command_failure_answer(invocation.name(), failure));
  }
}

void start_command(const CommandEntry& entry, const CommandContext& ctx, Invocation&& invocation) {
  if (entry.mode == CommandMode::Synchronous) {
    run_synchronous(entry, ctx, invocation);
    return;
  }
  // Taken from the entry, because the invocation is moved in the call below and the order in which
  // arguments are evaluated is not fixed.
  std::string name(entry.name);
  core::async::spawn_logged(ctx.executor, run_spawned(ctx, std::move(invocation), entry.spawned),
                            "command " + name);
}

bool start_if_known(const CommandEntry* entry, const CommandContext& ctx, Invocation&& invocation) {
  // The invocation has not been moved from at this point, so the caller still holds it,
  // unanswered.
  if (entry == nullptr) return false;
  start_command(*entry, ctx, std::move(invocation));
  return true;
}

bool invoke_handler(const CommandContext& ctx, Invocation&& invocation) {
  // Looked up before the invocation is handed on, as its name would be gone after the move.
  const CommandEntry* entry = find_command(invocation.name());
  return start_if_known(entry, ctx, std::move(invocation));
}

std::string unknown_command_error(std::string_view name) {
  // Going through a JSON value adds the quotes and escapes whatever the name contains.
  return nlohmann::json("Command " + std::string(name) + " not found").dump();
}

}  // namespace tidewharf::gui::commands
