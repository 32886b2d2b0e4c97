/*
 * Reports, installs and removes the per-user copy of the command-line program. The commands share
 * one set of paths: the bundled source, the target in the install folder, the marker beside it and
 * the link on PATH. The marker's content decides whether a target may be replaced, removed or run
 * for its version. Install and remove change the disk first and then, like the plain status
 * command, answer with a freshly computed status. File system errors are turned into CommandError
 * on the way out.
 */
#include "gui/commands/engine/cli.hpp"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <tuple>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/async/blocking.hpp"
#include "core/error/command_error.hpp"
#include "core/error/io_error.hpp"
#include "platform/atomic_file.hpp"
#include "platform/child_process.hpp"
#include "platform/cli_install.hpp"
#include "platform/unicode_space.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::gui::commands {
namespace {

using core::error::CommandError;
namespace fs = std::filesystem;

constexpr std::string_view kCliSourceName = "tidewharf-cli-x86_64-unknown-linux-gnu";
// Applies to each probe by itself.
constexpr auto kProbeLimit = std::chrono::milliseconds(2000);

CommandError io_error(const std::system_error& e) { return core::error::IoError::from(e.code()); }

// Lossy text is for status and messages; the file operations here work on the path itself.
std::string path_text(const fs::path& path) { return platform::utf8_lossy(path.string()); }

fs::path resource_cli_path(const shell::AppHandle& app) {
  try {
    return app.resource_dir() / "binaries" / kCliSourceName;
  } catch (const shell::ShellPathError& e) {
    throw CommandError(CommandError::Kind::ShellError, e.what());
  }
}

fs::path install_dir() {
  auto dir = platform::cli_install_dir();
  if (!dir) throw CommandError::other("Failed to resolve XDG_DATA_HOME");
  return *dir;
}

// Metadata of the path, links followed.
bool exists_followed(const fs::path& path) {
  // With an error code a failed lookup does not throw. A dangling link counts as absent, because
  // its destination is what is looked up.
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

// False for a marker that is missing, unreadable or different in a single byte, the final newline
// included. The read goes through run_blocking because it waits on the disk.
boost::asio::awaitable<bool> marker_matches(fs::path marker) {
  auto read = [marker = std::move(marker)] {
    std::ifstream in(marker, std::ios::binary);
    if (!in) return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad() && content == kCliMarkerContent;
  };
  co_return co_await core::async::run_blocking(read);
}

// Null means that the program gave no usable version: no finished run, a non-zero exit code, or
// output of another shape. A system error while running it is thrown instead. The path is held by
// reference, so the caller must keep it alive until the probe has been awaited.
boost::asio::awaitable<std::optional<std::string>> probe_cli_version(const fs::path& executable) {
  std::optional<platform::CapturedRun> run;
  try {
    platform::ChildCommand command{executable.string(), {"--version"}, {}, std::nullopt};
    run = co_await platform::run_captured_for(std::move(command), kProbeLimit);
  } catch (const std::system_error& e) {
    throw io_error(e);
  }
  if (!run || run->exit_code != 0) co_return std::nullopt;
  // Trimming takes off the line end, so "tidewharf 1.4.0\n" is reported as "tidewharf 1.4.0",
  // program name included.
  std::string text = platform::trim_unicode_space(platform::utf8_lossy(run->out));
  if (text.empty() || !is_cli_version_output(text)) co_return std::nullopt;
  co_return text;
}

// The folder is on the process PATH, or the link in ~/.local/bin is ours and
// that folder is.
bool process_path_contains_dir(const fs::path& dir, const std::optional<fs::path>& link, bool link_ours) {
  const char* path = std::getenv("PATH");
  // Without a PATH nothing can be found through it, whatever the link says.
  if (path == nullptr) return false;
  if (platform::path_list_contains(path, dir)) return true;
  return link && link_ours && platform::path_list_contains(path, link->parent_path());
}

std::string to_status_text(const CliStatus& status) { return json::to_text(status); }

}  // namespace

bool is_cli_version_output(std::string_view text) {
  const std::vector<std::string_view> words = platform::split_unicode_space(text);
  // The word count is checked first, which makes both index accesses valid. "tidewharf 0.5.0"
  // passes; "tidewharf v0.5" fails on the digit and "tidewharf 5" on the dot.
  if (words.size() != 2 || words[0] != "tidewharf") return false;
  const std::string_view version = words[1];
  return !version.empty() && version[0] >= '0' && version[0] <= '9' && version.find('.') != std::string_view::npos;
}

std::string sh_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and opens a new part: it's becomes
      // 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

std::string build_cli_install_command(const fs::path& install_dir, const fs::path& target, const fs::path& source,
                                      const std::optional<fs::path>& link) {
  const std::string to = sh_quote(path_text(target));
  // The steps are joined with &&, so the marker is written only after the copy succeeded. The
  // shell's printf turns the \n into a newline, which gives the same bytes as kCliMarkerContent;
  // the two must stay equal or an install by hand would not be recognised as managed.
  std::string line = "mkdir -p " + sh_quote(path_text(install_dir)) + " && cp " + sh_quote(path_text(source)) + " " +
                     to + " && printf 'tidewharf-cli-user-install-v1\\n' > " +
                     sh_quote(path_text(install_dir / kCliMarkerName));
  if (!link) return line;
  const std::string link_text = sh_quote(path_text(*link));
  // The braces bind the || to the link test alone. Without them a failed mkdir or cp would also
  // lead to ln. A link that is already there is left alone, wherever it points.
  return line + " && mkdir -p " + sh_quote(path_text(link->parent_path())) + " && { test -L " + link_text +
         " || ln -s " + to + " " + link_text + "; }";
}

std::optional<std::string> build_path_update_hint(const fs::path& install_dir, bool on_process_path,
                                                  bool on_user_path, const UserCliInstallState& install) {
  // Checked first: when the command can already be found, there is nothing to advise.
  if (on_process_path) return std::nullopt;
  const std::string dir = path_text(install_dir);
  if (on_user_path) {
    return "Restart your terminal, or sign out and back in if needed, so your shell picks up " + dir +
           " on your PATH.";
  }
  if (std::holds_alternative<CliMissing>(install.value) || std::holds_alternative<CliUnsupported>(install.value)) {
    return "Add " + dir + " to your PATH after installing tidewharf.";
  }
  return "Add " + dir + " to your PATH so tidewharf is available in new terminals.";
}

// Gathers the facts first and then fills in the status. A missing or foreign copy is a state to
// report, not an error; what throws is a folder that cannot be resolved or a probe that hits a
// system error.
boost::asio::awaitable<CliStatus> compute_cli_status(const shell::AppHandle& app) {
  const fs::path source = resource_cli_path(app);
  const fs::path dir = install_dir();
  const fs::path target = dir / kCliTargetName;
  const std::optional<fs::path> link = platform::cli_path_link();
  // Ours only if it leads to this target; with no link path the answer is false.
  const bool link_ours = link && platform::is_link_to(*link, target);

  CliStatus status;
  status.suggestedInstallDir = path_text(dir);
  status.installDirInPath = process_path_contains_dir(dir, link, link_ours);

  // The two version probes run side by side: each may take up to its limit.
  const bool source_there = exists_followed(source);
  const bool target_there = exists_followed(target);
  const fs::path marker = dir / kCliMarkerName;
  // The marker is read only when there is a target, so a leftover marker alone does not make an
  // install.
  const bool managed = target_there && co_await marker_matches(marker);
  std::optional<std::string> expected;
  std::optional<std::string> version;
  // A target without our marker is not run at all, so its version stays null.
  if (source_there && managed) {
    using namespace boost::asio::experimental::awaitable_operators;
    // Waits for both and returns the results in operand order. If one throws, the other is
    // cancelled and the exception is passed on.
    std::tie(expected, version) = co_await (probe_cli_version(source) && probe_cli_version(target));
  } else if (source_there) {
    expected = co_await probe_cli_version(source);
  } else if (managed) {
    version = co_await probe_cli_version(target);
  }

  if (source_there) {
    status.bundled.value = CliFound{path_text(source), expected};
  } else {
    status.bundled.value = CliMissing{path_text(source)};
  }
  if (!target_there) {
    status.userInstall.value = CliMissing{path_text(target)};
  } else if (!managed) {
    // An existing file without our marker is reported, with its path, in place of a version.
    status.userInstall.value = CliUnsupported{path_text(target) + " exists but is not a Tidewharf-managed CLI install"};
  } else if (version == expected) {
    // The optionals are compared whole, so two unknown versions also count as equal. A known
    // version against an unknown one, as when the bundled copy is missing, is stale.
    status.userInstall.value = CliInstalled{path_text(target), path_text(target), version};
  } else {
    status.userInstall.value =
        CliStale{path_text(target), path_text(target), path_text(source), std::move(version), expected};
  }

  status.suggestedCommand = build_cli_install_command(dir, target, source, link);
  // An owned link stands for "on the user's PATH": if its folder is not on this process's PATH,
  // the hint is to restart the terminal.
  status.pathUpdateHint = build_path_update_hint(dir, status.installDirInPath, link_ours, status.userInstall);
  co_return status;
}

namespace cli_commands {

boost::asio::awaitable<std::string> cli_status(const CommandContext& ctx, Invocation&) {
  co_return to_status_text(co_await compute_cli_status(*ctx.app));
}

boost::asio::awaitable<std::string> install_cli_for_user(const CommandContext& ctx, Invocation&) {
  const fs::path source = resource_cli_path(*ctx.app);
  // Checked before anything is created, so a missing source leaves the disk as it was.
  if (!exists_followed(source)) throw CommandError::other("Bundled Tidewharf CLI is missing at " + path_text(source));
  const fs::path dir = install_dir();
  try {
    // An existing folder is no error here; create_directories then just returns false.
    auto make_dir = [&dir] { return fs::create_directories(dir); };
    co_await core::async::run_blocking(make_dir);
  } catch (const std::system_error& e) {
    throw io_error(e);
  }
  const fs::path target = dir / kCliTargetName;
  const fs::path marker = dir / kCliMarkerName;
  const bool managed = co_await marker_matches(marker);
  // Only an existing target needs the marker. A first install has neither, and a marker whose
  // target is gone does not block a new copy.
  if (exists_followed(target) && !managed) {
    throw CommandError(CommandError::Kind::Conflict,
                       path_text(target) +
                           " already exists and is not a Tidewharf-managed CLI install. Move or remove it before "
                           "installing the Tidewharf CLI.");
  }
  try {
    // Into place by rename: a copy cut short leaves the old target whole, and
    // a running tidewharf keeps the file it was started from.
    auto copy = [&source, &target] {
      platform::copy_executable_atomic(source, target);
      return true;
    };
    co_await core::async::run_blocking(copy);
    // Written after the copy, so a failed copy throws before any new claim of ownership is made.
    auto mark = [&marker] {
      platform::write_file_atomic(marker, kCliMarkerContent);
      return true;
    };
    co_await core::async::run_blocking(mark);
  } catch (const std::system_error& e) {
    throw io_error(e);
  }
  const std::optional<fs::path> link = platform::cli_path_link();
  // By now the copy and its marker are in place, and they stay there when this or the link step
  // below fails.
  if (!link) throw CommandError::other("Failed to resolve HOME");
  platform::PathLinkResult linked{};
  try {
    linked = platform::link_onto_path(*link, target);
  } catch (const std::system_error& e) {
    throw io_error(e);
  }
  if (linked == platform::PathLinkResult::Conflict) {
    throw CommandError(CommandError::Kind::Conflict,
                       path_text(*link) + " already exists and is not a link to " + path_text(target) +
                           ". Move or remove it to put the Tidewharf CLI on your PATH.");
  }
  co_return to_status_text(co_await compute_cli_status(*ctx.app));
}

boost::asio::awaitable<std::string> remove_cli_for_user(const CommandContext& ctx, Invocation&) {
  const fs::path dir = install_dir();
  const fs::path target = dir / kCliTargetName;
  const fs::path marker = dir / kCliMarkerName;
  // With no target there is nothing to remove, and the call succeeds with the current status.
  if (exists_followed(target)) {
    if (!co_await marker_matches(marker)) {
      throw CommandError::other("Refusing to remove " + path_text(target) +
                                ", it is not a Tidewharf-managed CLI install");
    }
    try {
      auto remove = [&target, &marker] {
        // The target goes first: if that throws, the marker is still there and a second attempt is
        // still recognised as ours.
        fs::remove(target);
        std::error_code ec;
        // The marker's own entry is looked up, without following a link.
        return fs::exists(fs::symlink_status(marker, ec)) && fs::remove(marker);
      };
      co_await core::async::run_blocking(remove);
    } catch (const std::system_error& e) {
      throw io_error(e);
    }
  }
  co_return to_status_text(co_await compute_cli_status(*ctx.app));
}

boost::asio::awaitable<std::string> open_cli_install_dir(const CommandContext& ctx, Invocation&) {
  const fs::path dir = install_dir();
  try {
    // Makes sure that there is a folder to show, even before the first install.
    auto make_dir = [&dir] { return fs::create_directories(dir); };
    co_await core::async::run_blocking(make_dir);
    platform::ChildCommand command{"xdg-open", {dir.string()}, {}, std::nullopt};
    platform::spawn_reaped(ctx.executor, command);
  } catch (const std::system_error& e) {
    throw io_error(e);
  }
  // JSON text for a success that has no value.
  co_return "null";
}

}  // namespace cli_commands

}  // namespace tidewharf::gui::commands
