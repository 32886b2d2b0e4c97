/*
 * Opens a call's channels and gives its single answer, with the shell pointer doubling as the
 * record of whether that answer is still due.
 */
#include "gui/commands/invocation.hpp"

#include <stdexcept>

#include "gui/commands/args.hpp"

namespace tidewharf::gui::commands {

std::shared_ptr<shell::FrontendChannel> Invocation::channel(std::string_view key) const {
  const std::string k(key);
  // Arguments that are no object count as having no keys, so they too give the missing-key error.
  auto it = args_.is_object() ? args_.find(k) : args_.end();
  if (it == args_.end()) throw missing_arg_error(name_, k);
  if (!shell_) throw std::logic_error("command " + name_ + " was answered before it opened its channel");
  try {
    return shell_->open_channel(*it);
  } catch (const std::exception& e) {
    throw invalid_arg_error(name_, k, e.what());
  }
}

std::unique_ptr<InvocationShell> Invocation::take_shell() {
  if (!shell_) throw std::logic_error("command " + name_ + " was answered twice");
  // Moving the pointer out leaves it null, which marks the call answered.
  return std::move(shell_);
}

void Invocation::resolve(std::string json_text) { take_shell()->resolve(std::move(json_text)); }

void Invocation::reject(std::string json_error) { take_shell()->reject(std::move(json_error)); }

}  // namespace tidewharf::gui::commands
