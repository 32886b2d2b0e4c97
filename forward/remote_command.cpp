/*
 * Runs one command on a channel of an established SSH session and turns the way it ended into a
 * result or an SshSessionError. The collecting step registers libssh callbacks that fill one
 * shared collector, sends the input, then polls the session until the channel ends. Output and
 * ending go separately to a judging step: the plain runners return whatever exit status came,
 * while the checked runner accepts only status 0 with UTF-8 output.
 */
#include "forward/remote_command.hpp"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/unicode_space.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::forward {
namespace {

// Known signal names stay bare; others are wrapped, with quotes and backslashes escaped: `USR2`
// becomes `Custom("USR2")`.
std::string quoted_name(const std::string& name) {
  static constexpr std::array<std::string_view, 12> kNamed = {"ABRT", "ALRM", "FPE",  "HUP",  "ILL",  "INT",
                                                              "KILL", "PIPE", "QUIT", "SEGV", "TERM", "USR1"};
  for (const auto known : kNamed) {
    if (name == known) return name;
  }
  std::string out = "Custom(\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

// How the channel ended, for the two runners' texts.
struct Failure {
  // This text names the command; `raw` leaves it out.
  std::string checked;
  std::string raw;
};

Failure failure_of(const std::string& command, const CommandEnd& end) {
  switch (end.kind) {
    case CommandEnd::Kind::ExecRefused:
      return {"remote command failed before execution: `" + command + "`", "remote command failed before execution"};
    case CommandEnd::Kind::Signal:
      return {"remote command `" + command + "` terminated by signal " + signal_text(end),
              "remote command terminated by signal " + signal_text(end)};
    case CommandEnd::Kind::Closed:
      // Reached when no exit status came. A nonzero status never gets here, as
      // check_command_outcome words that case itself.
      break;
  }
  return {"remote command `" + command + "` closed without exit status 0",
          "remote command closed without exit status"};
}

struct Collector {
  RemoteCommandOutput output;
  // Keeps its default unless a signal is reported; a plain close does not touch it.
  CommandEnd end;
  bool stopped = false;  // a signal or the close ends the collection
};

int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* user) {
  auto& c = *static_cast<Collector*>(user);
  (is_stderr != 0 ? c.output.stderr_bytes : c.output.stdout_bytes).append(static_cast<const char*>(data), len);
  // Tells libssh that the whole block was consumed; a smaller count would leave the rest in its
  // buffer to be delivered again.
  return static_cast<int>(len);
}

// Does not stop the collection, because output can still arrive between the exit status and the
// close.
void on_exit_status(ssh_session, ssh_channel, int status, void* user) {
  static_cast<Collector*>(user)->output.exit_status = static_cast<std::uint32_t>(status);
}

void on_exit_signal(ssh_session, ssh_channel, const char* signal, int core, const char* message, const char*,
                    void* user) {
  auto& c = *static_cast<Collector*>(user);
  // Whichever comes first, signal or close, settles the ending; a later signal is ignored.
  if (c.stopped) return;
  c.end = CommandEnd{CommandEnd::Kind::Signal, signal != nullptr ? signal : "", core != 0,
                     platform::trim_unicode_space(message != nullptr ? message : "")};
  c.stopped = true;
}

void on_close(ssh_session, ssh_channel, void* user) { static_cast<Collector*>(user)->stopped = true; }

// Runs the command and collects what its channel brings until it closes.
RemoteCommandOutput collect(const SshSession& session, const std::string& command, CommandEnd* end,
                            bool checked, std::string_view input = {}) {
  ssh_session s = session.raw();
  // Always throws, so the code after a call relies on not being reached. The checked text ends in
  // an open backtick, and the command and the closing backtick are added here.
  const auto fail = [&](const char* checked_text, const char* raw_text) {
    throw SshSessionError(checked ? std::string(checked_text) + command + "`" : std::string(raw_text));
  };
  std::unique_ptr<ssh_channel_struct, void (*)(ssh_channel)> channel(ssh_channel_new(s), ssh_channel_free);
  if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK) {
    fail("failed to open SSH session channel for `",
         "failed to open SSH session channel for remote command");
  }
  Collector collector;
  ssh_channel_callbacks_struct callbacks{};
  callbacks.userdata = &collector;
  callbacks.channel_data_function = on_data;
  callbacks.channel_exit_status_function = on_exit_status;
  callbacks.channel_exit_signal_function = on_exit_signal;
  callbacks.channel_close_function = on_close;
  // Records the structure's size, which libssh checks before it uses a callback field.
  // Registration comes before the exec request so that early output is not missed.
  ssh_callbacks_init(&callbacks);
  ssh_set_channel_callbacks(channel.get(), &callbacks);

  if (ssh_channel_request_exec(channel.get(), command.c_str()) != SSH_OK) {
    // A lost connection throws here, while a refusal on a live session is returned as ExecRefused
    // with empty output for the caller to word.
    if (ssh_is_connected(s) == 0) {
      fail("failed to exec remote command `", "failed to exec remote command");
    }
    *end = CommandEnd{CommandEnd::Kind::ExecRefused};
    return {};
  }
  // The whole input, then end of file: the command reads until it.
  while (!input.empty()) {
    // Only the bytes a write reports as taken are removed, so a short write resumes where it
    // stopped. With full writes, 70000 bytes go as 32768, 32768 and 4464.
    const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(input.size(), 32 * 1024));
    const int written = ssh_channel_write(channel.get(), input.data(), chunk);
    if (written <= 0) fail("failed to send input to remote command `", "failed to send input to remote command");
    input.remove_prefix(static_cast<std::size_t>(written));
  }
  // Sent for empty input too, so a command that reads its input sees the end at once instead of
  // waiting.
  ssh_channel_send_eof(channel.get());
  ssh_event event = ssh_event_new();
  std::unique_ptr<ssh_event_struct, void (*)(ssh_event)> event_owner(event, ssh_event_free);
  ssh_event_add_session(event, s);
  // A poll that passes 1000 ms without events only returns to these checks, so a quiet command is
  // waited for as long as session and channel stay up. After a poll error or a lost connection the
  // ending stays as it was, and a missing exit status is what callers then report.
  while (!collector.stopped && ssh_is_connected(s) != 0 && ssh_channel_is_closed(channel.get()) == 0) {
    if (ssh_event_dopoll(event, 1000) == SSH_ERROR) break;
  }
  ssh_event_remove_session(event, s);
  // The callbacks point into this stack frame, so they come off the channel before the output is
  // moved out and the frame ends.
  ssh_remove_channel_callbacks(channel.get(), &callbacks);
  // A signal ends the loop without waiting for the close, so the channel may still be open here.
  if (ssh_channel_is_open(channel.get()) != 0) ssh_channel_close(channel.get());
  *end = collector.end;
  return std::move(collector.output);
}

}  // namespace

// For example `KILL (core dumped): out of memory`; a message of spaces alone adds no colon.
std::string signal_text(const CommandEnd& end) {
  std::string out = quoted_name(end.signal);
  if (end.core_dumped) out += " (core dumped)";
  const std::string message = platform::trim_unicode_space(end.message);
  if (!message.empty()) out += ": " + message;
  return out;
}

RemoteCommandOutput require_exit_status(const RemoteCommandOutput& output, const CommandEnd& end) {
  // Any status passes, nonzero included, and judging it is left to the caller. The command is
  // passed empty because the raw text does not use it.
  if (end.kind != CommandEnd::Kind::Closed || !output.exit_status) throw SshSessionError(failure_of("", end).raw);
  return output;
}

std::string check_command_outcome(const std::string& command, const RemoteCommandOutput& output,
                                  const CommandEnd& end) {
  if (end.kind != CommandEnd::Kind::Closed || !output.exit_status) {
    throw SshSessionError(failure_of(command, end).checked);
  }
  const std::uint32_t status = *output.exit_status;
  if (status == 0) {
    // Output handed on as text must be valid UTF-8 and is rejected rather than repaired; stderr is
    // not looked at on success.
    if (!platform::valid_utf8(output.stdout_bytes)) {
      throw SshSessionError("remote command `" + command + "` returned non-UTF8 output");
    }
    return output.stdout_bytes;
  }
  // This text only explains the failure, so bad bytes are replaced instead of rejected. stdout
  // stands in when stderr is blank. Status 2 with stderr "no such file\n" ends as `exited with
  // status 2: no such file`.
  std::string detail = platform::trim_unicode_space(platform::utf8_lossy(output.stderr_bytes));
  if (detail.empty()) detail = platform::trim_unicode_space(platform::utf8_lossy(output.stdout_bytes));
  std::string text = "remote command `" + command + "` exited with status " + std::to_string(status);
  if (!detail.empty()) text += ": " + detail;
  throw SshSessionError(text);
}

RemoteCommandOutput run_remote_command(const SshSession& session, const std::string& command) {
  CommandEnd end;
  RemoteCommandOutput output = collect(session, command, &end, false);
  return require_exit_status(output, end);
}

RemoteCommandOutput run_remote_command(const SshSession& session, const std::string& command,
                                       std::string_view input) {
  CommandEnd end;
  RemoteCommandOutput output = collect(session, command, &end, false, input);
  return require_exit_status(output, end);
}

core::apps::RemoteCommandOutput SessionCommandRunner::run(const std::string& command, const std::string& input) {
  // A nonzero exit status comes back as a result, while a signal, a refusal or a missing status
  // throws.
  return run_remote_command(*session_, command, input);
}

std::string run_remote_command_checked(const SshSession& session, const std::string& command) {
  CommandEnd end;
  // The flag makes failures to open, start or feed the channel name the command as well.
  const RemoteCommandOutput output = collect(session, command, &end, true);
  return check_command_outcome(command, output, end);
}

}  // namespace tidewharf::forward
