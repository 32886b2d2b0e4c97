#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "forward/session.hpp"

namespace tidewharf::forward {

// What one remote command produced. Both byte sequences are kept whole.
struct RemoteCommandOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;  // extended data of any type code
  std::optional<std::uint32_t> exit_status;
};

// How a remote command ended when it did not end with an exit status.
struct CommandEnd {
  enum class Kind { Closed, Signal, ExecRefused } kind = Kind::Closed;
  std::string signal;  // the name as the server sent it
  bool core_dumped = false;
  std::string message;  // the signal request's message
};

// The signal as the texts write it: "TERM", ... or Custom("NAME"), then
// " (core dumped)" when so, then ": " and the trimmed message when any.
std::string signal_text(const CommandEnd& end);

// The raw runner's judgement: the output when it has an exit status.
// Throws SshSessionError with the raw texts.
RemoteCommandOutput require_exit_status(const RemoteCommandOutput& output, const CommandEnd& end);
// The strict runner's judgement: stdout as text for exit status 0. Throws
// SshSessionError with texts naming the command.
std::string check_command_outcome(const std::string& command, const RemoteCommandOutput& output,
                                  const CommandEnd& end);

// Runs the command on a channel of its own (nothing on its standard input)
// and collects until the channel closes. The session stays usable.
// Throws SshSessionError.
RemoteCommandOutput run_remote_command(const SshSession& session, const std::string& command);
std::string run_remote_command_checked(const SshSession& session, const std::string& command);

}  // namespace tidewharf::forward
