#pragma once

// The one entry of every front-end command: finds the name in the command
// table and starts the command's wrapper, as a task of the runtime or, for
// the synchronous commands, before it returns.

#include <exception>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "gui/commands/invocation.hpp"

namespace tidewharf::gui::commands {

// The JSON error value of a command's failure. A command fails only with
// CommandError or InvalidArgs; anything else is a fault of the command,
// logged and answered as Other with its text.
std::string command_failure_answer(const std::string& command, const std::exception_ptr& error);

// Runs a command's body and answers the invocation with its result, or
// with its failure's JSON error value.
boost::asio::awaitable<void> answer_with(Invocation& invocation, boost::asio::awaitable<std::string> body);

// Runs one entry: failures are answered as the front-end reads them, a
// CommandError as its JSON form and an argument refusal as its text.
void start_command(const CommandEntry& entry, const CommandContext& ctx, Invocation&& invocation);
// start_command when the entry is there; whether it was.
bool start_if_known(const CommandEntry* entry, const CommandContext& ctx, Invocation&& invocation);

// Whether the name is a command. A known command's invocation belongs to
// its wrapper, which answers it once (a synchronous one has answered when
// this returns); an unknown one's is dropped unanswered, and the shell
// rejects it with unknown_command_error.
bool invoke_handler(const CommandContext& ctx, Invocation&& invocation);

// The same over any sorted table.
template <std::size_t N>
bool dispatch_invocation(const SortedCommands<N>& table, const CommandContext& ctx, Invocation&& invocation) {
  const CommandEntry* entry = table.find(invocation.name());
  return start_if_known(entry, ctx, std::move(invocation));
}

// The shell's rejection of a name no command has: "Command <name> not
// found", as a JSON text value.
std::string unknown_command_error(std::string_view name);

}  // namespace tidewharf::gui::commands
