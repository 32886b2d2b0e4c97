#pragma once

// The three replaceable services every machine-engine tool use goes
// through: the tool runner (CliRunner), the engine-socket liveness test
// (SocketProbe) and the tool finder (CliFinder), each with its system
// implementation, and the shortening of tool output for error texts.
// All are stateless and safe to share between threads.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace tidewharf::core::managed_engine {

// A tool run that finished, whatever its exit code: both streams decoded
// as UTF-8 with U+FFFD for bad sequences; `success` when it exited 0.
struct CliOutput {
  std::string stdout_text;
  std::string stderr_text;
  bool success = false;
  friend bool operator==(const CliOutput&, const CliOutput&) = default;
};

// Why a tool run produced no output.
class CliRunError {
 public:
  enum class Kind { NotFound, Failed };
  // NotFound carries the tool name.
  static CliRunError not_found(std::string tool);
  // Failed carries its message: a failed start or wait, or a time-out.
  static CliRunError failed(std::string message);

  Kind kind() const { return kind_; }
  // NotFound: "{tool} CLI not found on PATH or in known install locations
  // (/usr/local/bin, /opt/homebrew/bin, /opt/podman/bin, ~/.docker/bin)";
  // Failed: the message itself.
  const std::string& text() const { return text_; }
  friend bool operator==(const CliRunError&, const CliRunError&) = default;

 private:
  CliRunError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// What one run gives: an output or the reason there is none.
using CliOutcome = std::variant<CliOutput, CliRunError>;

// The run error of `outcome`, or null for an output.
const CliRunError* run_error_of(const CliOutcome& outcome);

class CliRunner {
 public:
  virtual ~CliRunner() = default;
  // Runs `program` (a tool name, looked up on every run) with `args` within
  // `limit`. Never throws for the tool's own failures: they are the outcome.
  virtual boost::asio::awaitable<CliOutcome> run(std::string program, std::vector<std::string> args,
                                                 std::chrono::milliseconds limit) const = 0;
};

class SocketProbe {
 public:
  virtual ~SocketProbe() = default;
  // Whether the Docker Engine API answers on the Unix socket at `path`.
  // Never throws.
  virtual boost::asio::awaitable<bool> is_live(std::string path) const = 0;
};

class CliFinder {
 public:
  virtual ~CliFinder() = default;
  // The tool's full path, or none.
  virtual std::optional<std::string> find(std::string_view name) const = 0;
};

// Where tools are looked for: the PATH folders, then the known install
// folders. With `from_environment` the PATH of the moment of each lookup
// stands in for `path_folders`.
struct ToolFolders {
  bool from_environment = true;
  std::vector<std::filesystem::path> path_folders;
  std::vector<std::filesystem::path> known_folders;
};

// PATH read at each lookup, then "/usr/local/bin", "/opt/homebrew/bin",
// "/opt/podman/bin" and `home`/.docker/bin.
ToolFolders system_tool_folders(const std::filesystem::path& home);
// Exactly the given folders; the environment is never read.
ToolFolders fixed_tool_folders(std::vector<std::filesystem::path> path_folders,
                               std::vector<std::filesystem::path> known_folders);

// The system runner: the tool looked up with find_cli_binary over `folders`
// on every run (NotFound without starting anything), started in a process
// group of its own with standard input the null device and both outputs
// captured, and killed with its group at the limit or when the run is
// abandoned. Failures: "spawn {program}: {error}" when it cannot start, and
// "{program} {args joined by blanks} timed out after {whole seconds}s".
// The task owns copies of its arguments.
boost::asio::awaitable<CliOutcome> run_tool(std::string program, std::vector<std::string> args,
                                            std::chrono::milliseconds limit, ToolFolders folders);

// The system socket test: false at once when nothing exists at `path` (a
// leading "unix://" ignored); otherwise whether the engine answers its ping
// within 3 s.
boost::asio::awaitable<bool> socket_is_live(std::string path);

// The system finder over `folders`; the path as text (bad bytes replaced).
std::optional<std::string> find_tool_path(std::string_view name, const ToolFolders& folders);

class SystemCliRunner final : public CliRunner {
 public:
  explicit SystemCliRunner(ToolFolders folders) : folders_(std::move(folders)) {}
  boost::asio::awaitable<CliOutcome> run(std::string program, std::vector<std::string> args,
                                         std::chrono::milliseconds limit) const override;

 private:
  ToolFolders folders_;
};

class SystemSocketProbe final : public SocketProbe {
 public:
  boost::asio::awaitable<bool> is_live(std::string path) const override;
};

class SystemCliFinder final : public CliFinder {
 public:
  explicit SystemCliFinder(ToolFolders folders) : folders_(std::move(folders)) {}
  std::optional<std::string> find(std::string_view name) const override;

 private:
  ToolFolders folders_;
};

// The last `n` lines of the trimmed text (lines end at "\n", a "\r" before
// it dropped), joined with "\n"; "" for a blank text.
std::string tail_lines(std::string_view text, std::size_t n);

// The number of lines every error text keeps.
inline constexpr std::size_t kErrorTailLines = 20;

}  // namespace tidewharf::core::managed_engine
