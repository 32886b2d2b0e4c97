/*
 * Runs external tools under a time limit and turns the bytes they print into UTF-8 text. The
 * wrappers at the end pass their words down to the runtime's runner; SystemWslCommandRunner is the
 * one that starts real processes, looking the program up in its folder and decoding both output
 * streams. Failing to start and running out of time are thrown as CoreApiError, while a non-zero
 * exit is an ordinary result with success false. Each wrapper then decides which of these its
 * caller gets to see.
 */
#include "core/wsl/commands.hpp"

#include <optional>
#include <system_error>

#include <boost/asio/this_coro.hpp>

#include "core/error/core_api_error.hpp"
#include "ipc_types/host.hpp"
#include "platform/child_process.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::wsl {
namespace {

// Writes one to four bytes depending on the size of the code point: U+20AC takes the three-byte
// branch and gives E2 82 AC. Surrogates are not checked here; decode_utf16 never passes one.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Strict UTF-16: none when a surrogate is unpaired.
std::optional<std::string> decode_utf16(const std::vector<std::uint16_t>& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      // The end test comes first, so units[i + 1] is never read past the last unit.
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // low half is then skipped.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Removes every occurrence of one UTF-8 sequence.
void remove_all(std::string& text, std::string_view what) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // Searches the original text, so a match that only forms when the remaining pieces join is kept.
  // The sequence must not be empty: it would match at the same place forever.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, start)) {
    out.append(text, start, at - start);
    start = at + what.size();
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

std::vector<std::uint16_t> wsl_output_utf16_units(std::string_view bytes) {
  std::vector<std::uint16_t> units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts stop bytes from 0x80 up being sign-extended, which would set the high bits. The
    // bytes 3D D8 give the unit 0xD83D.
    units.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return units;
}

std::string decode_command_output(std::string_view bytes) {
  const std::size_t n = bytes.size();
  // UTF-16 has two bytes per unit, so empty or odd-length output goes straight to the UTF-8 path.
  if (n >= 2 && n % 2 == 0) {
    std::size_t zero_high = 0;
    for (std::size_t i = 1; i < n; i += 2) zero_high += bytes[i] == '\0';
    // n / 2 is the number of units. "wsl" as UTF-16LE is 6 bytes with 3 zero high bytes, and 6 >=
    // 3 holds; plain "abcd" has none, and 0 >= 2 does not.
    if (2 * zero_high >= n / 2) {
      // An unpaired surrogate means that the guess was wrong, and the same bytes are then read as
      // UTF-8 below.
      if (auto text = decode_utf16(wsl_output_utf16_units(bytes))) {
        remove_all(*text, byte_order_mark);
        return std::string(ipc::trim_unicode(*text));
      }
    }
  }
  std::string text = platform::utf8_lossy(bytes);
  // The explicit length matters: a view made from "\0" alone would be empty, which remove_all
  // cannot take.
  remove_all(text, std::string_view("\0", 1));
  remove_all(text, byte_order_mark);
  return std::string(ipc::trim_unicode(text));
}

std::string wsl_timeout_text(std::chrono::milliseconds timeout, std::string_view program,
                             const std::vector<std::string>& args) {
  const auto ms = timeout.count();
  // Only whole seconds are shortened: 3000 gives "3s", 1500 gives "1500ms".
  std::string text = "command timed out after " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + "s"
                                                                   : std::to_string(ms) + "ms");
  text += ": ";
  text += program;
  text += ' ';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ' ';
    text += args[i];
  }
  return text;
}

std::vector<std::string> wsl_distro_args(const std::vector<std::string>& words) {
  // Everything after "--" is the command to run inside the distro. Each word stays an argument of
  // its own, so one with spaces is not split here.
  std::vector<std::string> args{"-d", std::string(kWslDistro), "--"};
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

SystemWslCommandRunner::SystemWslCommandRunner(std::optional<std::filesystem::path> tools_dir)
    : tools_dir_(std::move(tools_dir)) {}

std::filesystem::path SystemWslCommandRunner::program_path(const std::string& program) const {
  // Errors name the bare program, never the folder it was looked for in.
  if (!tools_dir_) {
    throw error::CoreApiError(error::IoError{std::make_error_code(std::errc::no_such_file_or_directory),
                                             "cannot run " + program + ": no WSL tools folder is configured"});
  }
  // The program must be a bare file name, because an absolute path on the right of / would replace
  // the folder.
  return *tools_dir_ / program;
}

boost::asio::awaitable<WslCommandOutput> SystemWslCommandRunner::run_command(std::string program,
                                                                             std::vector<std::string> args,
                                                                             std::chrono::milliseconds timeout) {
  // The arguments are copied, not moved, because the time-out message below still needs them. A
  // missing tools folder throws here, outside the try, already as a CoreApiError.
  platform::ChildCommand command{program_path(program).string(), args, {}, std::nullopt};
  std::optional<platform::CapturedRun> run;
  try {
    run = co_await platform::run_captured_for(std::move(command), timeout);
  } catch (const std::system_error& e) {
    throw error::CoreApiError(error::IoError{e.code(), "cannot run " + program + ": " + e.code().message()});
  }
  // An empty result means that the time limit was reached.
  if (!run) throw error::CoreApiError::other(wsl_timeout_text(timeout, program, args));
  co_return WslCommandOutput{decode_command_output(run->out), decode_command_output(run->err), run->exit_code == 0};
}

boost::asio::awaitable<void> SystemWslCommandRunner::spawn_detached(std::string program,
                                                                    std::vector<std::string> args) {
  platform::ChildCommand command{program_path(program).string(), std::move(args), {}, std::nullopt};
  // The child is reaped on this executor after the coroutine has returned, so it must keep running
  // for as long as the child may live.
  const auto executor = co_await boost::asio::this_coro::executor;
  try {
    platform::spawn_reaped(executor, command);
  } catch (const std::system_error& e) {
    throw error::CoreApiError(error::IoError{e.code(), "cannot run " + program + ": " + e.code().message()});
  }
}

boost::asio::awaitable<WslCommandOutput> run_wsl_command(const WslRuntime& runtime, std::string_view program,
                                                         std::vector<std::string> args,
                                                         std::chrono::milliseconds timeout) {
  // The view is copied only when the coroutine body runs, so the caller's text must last until the
  // call is awaited.
  co_return co_await runtime.runner().run_command(std::string(program), std::move(args), timeout);
}

boost::asio::awaitable<bool> wsl_command_succeeds(const WslRuntime& runtime, std::string_view program,
                                                  std::vector<std::string> args, std::chrono::milliseconds timeout) {
  try {
    const auto output = co_await run_wsl_command(runtime, program, std::move(args), timeout);
    co_return output.success;
  } catch (const error::CoreApiError&) {
    // Only presence is asked here: a tool that cannot run or hangs is absent.
    co_return false;
  }
}

boost::asio::awaitable<std::optional<std::string>> run_in_wsl_distro_with_timeout(const WslRuntime& runtime,
                                                                                  std::vector<std::string> words,
                                                                                  std::chrono::milliseconds timeout) {
  auto output = co_await run_wsl_command(runtime, "wsl", wsl_distro_args(words), timeout);
  // The error text of a failed command is dropped, so callers learn only that it failed; a
  // time-out or a failed start still throws.
  if (!output.success) co_return std::nullopt;
  co_return std::move(output.stdout_text);
}

boost::asio::awaitable<void> run_in_wsl_distro(const WslRuntime& runtime, std::vector<std::string> words) {
  // The result is ignored, but a failed start or a run over ten seconds still reaches the caller
  // as an exception.
  co_await run_in_wsl_distro_with_timeout(runtime, std::move(words), std::chrono::seconds(10));
}

}  // namespace tidewharf::core::wsl
