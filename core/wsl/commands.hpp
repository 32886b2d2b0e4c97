#pragma once

// Running the engine's tools: the decoding of what they print (some write
// UTF-16LE, others UTF-8, with or without byte-order marks and stray NUL
// characters), the runner that starts real processes, and the wrappers every
// engine operation uses to run a tool or a command inside the distro.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


#include "core/wsl/runtime.hpp"

namespace tidewharf::core::wsl {

// Little-endian 16-bit units of consecutive byte pairs; an odd last byte is dropped.
std::vector<std::uint16_t> wsl_output_utf16_units(std::string_view bytes);

// UTF-16LE when at least half the units have a zero high byte and the units
// decode strictly, else UTF-8 with U+FFFD for bad sequences and NULs
// removed; U+FEFF removed and white space trimmed at both ends either way.
std::string decode_command_output(std::string_view bytes);

// "command timed out after 3s: wsl -l -q".
std::string wsl_timeout_text(std::chrono::milliseconds timeout, std::string_view program,
                             const std::vector<std::string>& args);

// "wsl", "-d", "tidewharf-backend", "--", then the words unchanged.
std::vector<std::string> wsl_distro_args(const std::vector<std::string>& words);

// Starts real processes. The tools are taken from one folder only, never
// from PATH (another program of the same name may be installed there);
// without a folder every run fails with Io. Each run has a process group of
// its own and the null device as input, and is killed with its group at its
// limit.
class SystemWslCommandRunner : public WslCommandRunner {
 public:
  explicit SystemWslCommandRunner(std::optional<std::filesystem::path> tools_dir);
  boost::asio::awaitable<WslCommandOutput> run_command(std::string program, std::vector<std::string> args,
                                                       std::chrono::milliseconds timeout) override;
  // The child is reaped on the caller's executor when it ends.
  boost::asio::awaitable<void> spawn_detached(std::string program, std::vector<std::string> args) override;

 private:
  std::filesystem::path program_path(const std::string& program) const;

  std::optional<std::filesystem::path> tools_dir_;
};

// The runtime's runner with owned copies of the words.
boost::asio::awaitable<WslCommandOutput> run_wsl_command(const WslRuntime& runtime, std::string_view program,
                                                         std::vector<std::string> args,
                                                         std::chrono::milliseconds timeout);
// True only for a run that exited 0; every failure, a time-out included, is false.
boost::asio::awaitable<bool> wsl_command_succeeds(const WslRuntime& runtime, std::string_view program,
                                                  std::vector<std::string> args, std::chrono::milliseconds timeout);
// The words inside the distro: standard output when they exited 0, else none.
boost::asio::awaitable<std::optional<std::string>> run_in_wsl_distro_with_timeout(const WslRuntime& runtime,
                                                                                  std::vector<std::string> words,
                                                                                  std::chrono::milliseconds timeout);
// The same within 10 s, the output dropped; a non-zero exit still succeeds.
boost::asio::awaitable<void> run_in_wsl_distro(const WslRuntime& runtime, std::vector<std::string> words);

}  // namespace tidewharf::core::wsl
