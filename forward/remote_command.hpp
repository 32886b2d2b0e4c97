#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/apps/remote_output.hpp"
#include "forward/session.hpp"

namespace tidewharf::forward {

using core::apps::RemoteCommandOutput;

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

// Runs the command on a channel of its own (its standard input at end of file)
// and collects until the channel closes. The session stays usable.
// Throws SshSessionError.
RemoteCommandOutput run_remote_command(const SshSession& session, const std::string& command);
std::string run_remote_command_checked(const SshSession& session, const std::string& command);
// The same with the input sent on the command's standard input, then end
// of file.
RemoteCommandOutput run_remote_command(const SshSession& session, const std::string& command,
                                       std::string_view input);

// The app deployments' runner over an open session (run_remote_command
// with input); the session outlives it.
class SessionCommandRunner final : public core::apps::RemoteCommandRunner {
 public:
  explicit SessionCommandRunner(const SshSession& session) : session_(&session) {}
  core::apps::RemoteCommandOutput run(const std::string& command, const std::string& input) override;

 private:
  const SshSession* session_;
};

}  // namespace tidewharf::forward
