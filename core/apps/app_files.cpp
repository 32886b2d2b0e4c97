/*
 * Turns an app's project name, folder and file contents into checked paths, file text and
 * commands; nothing here runs a command or touches a file. For a remote host, the folder comes
 * from the data root and the project name, the files are sent by write commands and a compose
 * command then runs inside the folder. For a local engine the same compose call is built as an
 * argument list. Unusable input throws before any command text is returned. `compose_up_args`
 * takes the project name as given; `ensure_compose_cli_supported` is the step that validates it.
 */
#include "core/apps/app_files.hpp"

#include <algorithm>

#include "core/apps/remote_output.hpp"
#include "core/compose/arguments.hpp"
#include "core/compose/cli_command.hpp"
#include "core/error/core_api_error.hpp"
#include "platform/base64.hpp"

namespace tidewharf::core::apps {

namespace {

using error::CoreApiError;

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The name as a debug form writes it: in double quotes, with escapes.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          static constexpr char kHexDigits[] = "0123456789abcdef";
          out += "\\u{";
          if (byte >= 0x10) out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0xf];
          out += "}";
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The first control character (C0, DEL or C1) of UTF-8 text.
std::optional<unsigned> control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass for a
    // control character.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return byte;
    // UTF-8 writes U+0080 to U+009F as 0xc2 and a second byte equal to the code point, so c2 85 is
    // reported as U+0085, while c3 a9 (é) passes.
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return next;
    }
  }
  return std::nullopt;
}

std::string upper_hex4(unsigned code) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  // Takes four bits at a time from the top, so there are four digits with leading zeros: 0x0a
  // gives "000A".
  for (int shift = 12; shift >= 0; shift -= 4) out += kUpperHex[(code >> shift) & 0xf];
  return out;
}

void check_env_text(std::string_view what, const std::string& name, std::string_view text) {
  if (const auto code = control_character(text)) {
    throw CoreApiError::invalid_param(
        "environment variable " + std::string(what) + " " + name + " contains control character U+" + upper_hex4(*code));
  }
}

// With no slash, dot, space or quote allowed, an id cannot move the temporary file out of the
// target's folder.
bool write_id_char(char c) {
  return lower_or_digit(c) || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

}  // namespace

void validate_compose_project_name(std::string_view name) {
  if (name.empty()) throw CoreApiError::invalid_param("compose project name cannot be empty");
  bool valid = lower_or_digit(name.front());
  // "_" and "-" are allowed only after the first character: "0app_x-1" passes, "-x" does not.
  for (const char c : name.substr(1)) valid = valid && (lower_or_digit(c) || c == '_' || c == '-');
  if (!valid) throw CoreApiError::invalid_param("invalid compose project name " + debug_quoted(name));
}

void ensure_compose_cli_supported(const host_resolver::RuntimeContext& engine, std::string_view project) {
  compose::ensure_compose_supported(engine);
  validate_compose_project_name(project);
}

bool has_parent_segment(std::string_view path) {
  std::size_t start = 0;
  // `<=` lets the piece after the last slash be looked at even when it is empty. For "/srv/.." the
  // pieces are "", "srv" and "..", and `start` then passes the end and stops the loop.
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string normalize_apps_data_root(std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  // A root of slashes only is empty by now, so "/" is refused as well.
  if (root.empty()) throw CoreApiError::invalid_param("apps_data_root cannot be empty");
  if (has_parent_segment(root)) throw CoreApiError::invalid_param("apps_data_root cannot contain '..' path segments");
  return std::string(root);
}

std::string remote_app_dir(std::string_view root, std::string_view project) {
  // A valid name holds neither "/" nor ".", so the result stays directly below the apps folder.
  validate_compose_project_name(project);
  return normalize_apps_data_root(root) + "/.tidewharf/apps/" + std::string(project);
}

RemoteAppPaths remote_app_paths(std::string_view dir) {
  const std::string base(dir);
  return {base, base + "/" + kBaseFileName, base + "/" + kOverrideFileName, base + "/" + kEnvFileName};
}

std::string render_env_file(const std::map<std::string, std::string>& environment) {
  std::string out;
  for (const auto& [name, value] : environment) {
    // Values are written unquoted, so a line break in a name or value would start another line of
    // the file.
    check_env_text("name", name, name);
    check_env_text("value", name, value);
    out += name + "=" + value + "\n";
  }
  return out;
}

RemoteFileWrite remote_write_file_command(std::string_view dest, std::string_view content, std::string_view write_id) {
  if (write_id.empty() || !std::all_of(write_id.begin(), write_id.end(), write_id_char)) {
    throw CoreApiError::invalid_param("remote artifact write id is invalid");
  }
  // The temporary file lies beside the target, so the final `mv` is a rename within one folder and
  // readers see either the old file or the complete new one.
  const std::string temporary = shell_single_quote(std::string(dest) + ".tmp-" + std::string(write_id));
  // The umask keeps a new file private from its creation, and `chmod` also covers a leftover
  // temporary file, whose mode the umask would not change. The `&&` chain leaves the target
  // untouched when decoding fails.
  return {"umask 077 && base64 -d > " + temporary + " && chmod 600 " + temporary + " && mv " + temporary + " " +
              shell_single_quote(dest),
          platform::encode_base64(content)};
}

std::string remote_compose_command(bool down, std::string_view dir, std::string_view project) {
  validate_compose_project_name(project);
  // The guard ends the shell itself when the folder is missing, hence the plain ";". The file
  // names are relative and need the `cd`; the override comes second because later compose files
  // win.
  return remote_dir_guard(dir) + "; cd " + shell_single_quote(dir) + " && docker compose --env-file " + kEnvFileName +
         " -f " + kBaseFileName + " -f " + kOverrideFileName + " -p " + shell_single_quote(project) +
         (down ? " down" : " up -d");
}

platform::ChildCommand compose_up_args(const std::filesystem::path& docker, bool down,
                                       const host_resolver::DockerClient& client,
                                       const host_resolver::RuntimeContext& engine, std::string_view project,
                                       const LocalAppFiles& files) {
  platform::ChildCommand command = compose::new_hidden_command(docker);
  compose::docker_host_env_value(command, client);
  compose::compose_cli_env(command, engine);
  // The arguments reach the program as a list without a shell, so paths and names need no quoting.
  command.args = {"compose", "--env-file", files.env.string(), "-f", files.base.string(),
                  "-f", files.override_file.string(), "-p", std::string(project)};
  if (down) {
    command.args.emplace_back("down");
  } else {
    command.args.insert(command.args.end(), {"up", "-d"});
  }
  return command;
}

}  // namespace tidewharf::core::apps
