/*
 * Finds command line tools, runs them under a time limit and tests whether an engine answers on a
 * socket. The free functions do the work, and the System classes only pass their arguments and
 * folders on to them. A run goes from lookup to start to captured output, and a missing tool, a
 * failed start and a time-out each leave as a CliRunError value instead of an exception. A nonzero
 * exit code is not such an error: it gives a CliOutput with success false.
 */
#include "core/managed_engine/runner.hpp"

#include <filesystem>
#include <system_error>

#include "core/compose/cli_command.hpp"
#include "core/engine/client.hpp"
#include "core/host_resolver/runtime_probe.hpp"
#include "platform/child_process.hpp"
#include "platform/unicode_space.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::managed_engine {

namespace asio = boost::asio;

CliRunError CliRunError::not_found(std::string tool) {
  return CliRunError(Kind::NotFound, tool + " CLI not found on PATH or in known install locations (/usr/local/bin, "
                                            "/opt/homebrew/bin, /opt/podman/bin, ~/.docker/bin)");
}

CliRunError CliRunError::failed(std::string message) { return CliRunError(Kind::Failed, std::move(message)); }

// The pointer leads into `outcome` itself, so it is valid only while that object lives and keeps
// its value.
const CliRunError* run_error_of(const CliOutcome& outcome) { return std::get_if<CliRunError>(&outcome); }

// path_folders can stay empty here, because lookup_tool does not look at it when from_environment
// is set.
ToolFolders system_tool_folders(const std::filesystem::path& home) {
  return ToolFolders{.from_environment = true, .path_folders = {}, .known_folders = compose::known_install_folders(home)};
}

ToolFolders fixed_tool_folders(std::vector<std::filesystem::path> path_folders,
                               std::vector<std::filesystem::path> known_folders) {
  return ToolFolders{
      .from_environment = false, .path_folders = std::move(path_folders), .known_folders = std::move(known_folders)};
}

namespace {

std::optional<std::filesystem::path> lookup_tool(std::string_view name, const ToolFolders& folders) {
  if (folders.from_environment) {
    return compose::find_cli_binary(name, compose::environment_path_folders(), folders.known_folders);
  }
  return compose::find_cli_binary(name, folders.path_folders, folders.known_folders);
}

// The limit is cut to whole seconds, so 1500 ms reads as "1s". The blank after the program is
// added even without arguments, which gives "podman  timed out after 1s" with two blanks.
std::string timed_out_text(std::string_view program, const std::vector<std::string>& args,
                           std::chrono::milliseconds limit) {
  std::string text(program);
  text += ' ';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ' ';
    text += args[i];
  }
  text += " timed out after " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s";
  return text;
}

}  // namespace

asio::awaitable<CliOutcome> run_tool(std::string program, std::vector<std::string> args,
                                     std::chrono::milliseconds limit, ToolFolders folders) {
  const std::optional<std::filesystem::path> path = lookup_tool(program, folders);
  if (!path) co_return CliRunError::not_found(program);
  platform::ChildCommand command = compose::new_hidden_command(*path);
  // Copied, not moved: the command is given away below, and the time-out text still needs the
  // arguments.
  command.args = args;
  std::optional<platform::CapturedRun> run;
  try {
    // An empty result means the limit passed. Only std::system_error becomes a failed outcome;
    // other exceptions leave the task.
    run = co_await platform::run_captured_for(std::move(command), limit);
  } catch (const std::system_error& e) {
    co_return CliRunError::failed("spawn " + program + ": " + e.code().message());
  }
  if (!run) co_return CliRunError::failed(timed_out_text(program, args, limit));
  co_return CliOutput{platform::utf8_lossy(run->out), platform::utf8_lossy(run->err), run->exit_code == 0};
}

asio::awaitable<bool> socket_is_live(std::string path) {
  constexpr std::string_view scheme = "unix://";
  if (path.starts_with(scheme)) path.erase(0, scheme.size());
  std::error_code ec;
  // No entry: no connection is tried at all.
  if (!std::filesystem::exists(std::filesystem::status(path, ec)) || ec) co_return false;
  bool live = false;
  try {
    engine::EngineClient client(engine::EngineEndpoint::unix_socket(path), {.timeout = std::chrono::seconds(120)});
    live = co_await host_resolver::engine_answers_ping(client);
  } catch (...) {
    // The answer to a socket that cannot be tested, whatever the cause, is
    // that it is not live: the status built on it must not fail.
    live = false;
  }
  co_return live;
}

std::optional<std::string> find_tool_path(std::string_view name, const ToolFolders& folders) {
  const std::optional<std::filesystem::path> path = lookup_tool(name, folders);
  if (!path) return std::nullopt;
  return platform::utf8_lossy(path->native());
}

// folders_ is read when the task first runs, not when it is created, so the runner must still
// exist then. After that run_tool works on its own copy.
asio::awaitable<CliOutcome> SystemCliRunner::run(std::string program, std::vector<std::string> args,
                                                 std::chrono::milliseconds limit) const {
  CliOutcome outcome = co_await run_tool(std::move(program), std::move(args), limit, folders_);
  co_return outcome;
}

asio::awaitable<bool> SystemSocketProbe::is_live(std::string path) const {
  const bool live = co_await socket_is_live(std::move(path));
  co_return live;
}

std::optional<std::string> SystemCliFinder::find(std::string_view name) const { return find_tool_path(name, folders_); }

// Blank lines inside the text count as lines, while those at its ends are trimmed away first. For
// "a\n\nb" and n = 2 the lines are "a", "" and "b"; the join starts at index 1 and gives "\nb".
// The views in `lines` point into `trimmed`, which must outlive them.
std::string tail_lines(std::string_view text, std::size_t n) {
  const std::string trimmed = platform::trim_unicode_space(text);
  std::vector<std::string_view> lines;
  std::string_view rest = trimmed;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  // The comparison comes first because the sizes are unsigned: 2 lines with n = 5 would wrap
  // around in the subtraction.
  const std::size_t first = lines.size() > n ? lines.size() - n : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace tidewharf::core::managed_engine
