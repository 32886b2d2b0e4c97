#include "gui/commands/files/files.hpp"

#include <charconv>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/backup/backup_helper.hpp"
#include "core/engine/engine_call.hpp"
#include "gui/commands/args.hpp"
#include "gui/commands/engine_call_command.hpp"
#include "gui/commands/files/files_archive.hpp"
#include "platform/logging.hpp"

namespace tidewharf::json {
TIDEWHARF_GUI_COMMANDS_FILES_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
}  // namespace tidewharf::json

namespace tidewharf::gui::commands {

using core::error::CommandError;

namespace {

std::vector<std::string_view> split_ls_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The size column: an optional "+" and digits that fit in 64 bits, else 0.
std::uint64_t ls_size(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::shared_ptr<spdlog::logger> files_log() { return platform::module_logger("tidewharf_lib::commands::files"); }

// Both output streams of the command, in arrival order. The commands judge
// the output, not the exit status: a failed `ls` or `rm` says why in it.
boost::asio::awaitable<std::string> container_command_output(core::engine::EngineClient& client,
                                                             std::string container, std::vector<std::string> command) {
  try {
    co_return co_await core::backup::exec_and_collect_output(client, std::move(container), std::move(command));
  } catch (const core::error::CoreApiError& e) {
    if (e.kind() != core::error::CoreApiError::Kind::Other || e.text() == nullptr) throw;
    co_return *e.text();
  }
}

}  // namespace

std::optional<ContainerFileEntry> parse_ls_line(std::string_view line) {
  const auto fields = split_ls_fields(line);
  if (fields.size() < 9 || fields[0] == "total") return std::nullopt;
  std::string name(fields[8]);
  for (std::size_t i = 9; i < fields.size(); ++i) name.append(" ").append(fields[i]);
  if (name == "." || name == "..") return std::nullopt;
  ContainerFileEntry entry;
  entry.permissions = std::string(fields[0]);
  if (entry.permissions.starts_with('l')) {
    if (auto arrow = name.find(" -> "); arrow != std::string::npos) {
      entry.symlink = name.substr(arrow + 4);
      name.resize(arrow);
    }
  }
  entry.name = std::move(name);
  entry.is_dir = entry.permissions.starts_with('d');
  entry.size = ls_size(fields[4]);
  return entry;
}

ContainerFileList page_ls_output(std::string_view output, std::uint64_t offset, std::uint64_t limit) {
  std::vector<ContainerFileEntry> all;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    if (auto entry = parse_ls_line(output.substr(0, end))) all.push_back(std::move(*entry));
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
  }
  ContainerFileList list;
  list.total = all.size();
  for (std::uint64_t i = offset; i < all.size() && list.files.size() < limit; ++i) list.files.push_back(std::move(all[i]));
  list.has_more = offset + list.files.size() < list.total;
  return list;
}

bool is_root_path(std::string_view path) {
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal.empty() || normal == "." || normal == "/" || normal == "//";
}

std::optional<ContainerPathSplit> split_container_path(std::string_view path) {
  std::string_view rest = path;
  // Trailing separators and "." components name nothing.
  for (;;) {
    if (rest.ends_with('/')) {
      rest.remove_suffix(1);
    } else if (rest == "." || rest.ends_with("/.")) {
      rest.remove_suffix(1);
    } else {
      break;
    }
  }
  const std::size_t slash = rest.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  return ContainerPathSplit{folder.empty() ? std::string("/") : std::string(folder), std::string(name)};
}

std::string single_file_archive(const std::string& name, const std::vector<std::uint8_t>& data, std::uint32_t mode) {
  MemoryTarWriter writer;
  writer.add_file(name, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), mode, 0);
  return writer.finish();
}

namespace {

// A Linux path's components: "/" first for an absolute path, a leading "."
// kept, inner "." and repeated or trailing separators dropped.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.emplace_back("/");
  std::size_t i = 0;
  while (i <= path.size()) {
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string_view piece = path.substr(i, end - i);
    if (!piece.empty() && (piece != "." || (out.empty() && i == 0))) out.push_back(piece);
    i = end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> compute_relative_path(std::string_view path, std::string_view base) {
  const bool path_absolute = path.starts_with('/');
  if (path_absolute != base.starts_with('/')) {
    if (path_absolute) return std::string(path);
    return std::nullopt;
  }
  const auto ours = path_components(path);
  const auto theirs = path_components(base);
  std::vector<std::string_view> out;
  std::size_t p = 0, b = 0;
  for (;;) {
    if (p == ours.size() && b == theirs.size()) break;
    if (b == theirs.size()) {
      out.insert(out.end(), ours.begin() + static_cast<std::ptrdiff_t>(p), ours.end());
      break;
    }
    if (p == ours.size()) {
      out.emplace_back("..");
      ++b;
      continue;
    }
    if (out.empty() && ours[p] == theirs[b]) {
      ++p, ++b;
      continue;
    }
    if (theirs[b] == ".") {
      out.push_back(ours[p]);
      ++p, ++b;
      continue;
    }
    if (theirs[b] == "..") return std::nullopt;
    out.insert(out.end(), theirs.size() - b, "..");
    out.insert(out.end(), ours.begin() + static_cast<std::ptrdiff_t>(p), ours.end());
    break;
  }
  std::string joined;
  for (const auto& piece : out) {
    if (!joined.empty()) joined += '/';
    joined += piece;
  }
  return joined;
}

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::files_wrappers {

Answer list_container_files(const CommandContext& ctx, Invocation& inv) {
  constexpr const char* kCommand = "list_container_files";
  auto container = required_arg<std::string>(inv.args(), kCommand, "containerId");
  auto path = required_arg<std::string>(inv.args(), kCommand, "path");
  const auto offset = optional_arg<std::uint64_t>(inv.args(), kCommand, "offset").value_or(0);
  const auto limit = optional_arg<std::uint64_t>(inv.args(), kCommand, "limit").value_or(50);
  auto client = co_await state::current_docker_with_context(ctx.state);
  // "--": a folder whose name begins with "-" is listed, not read as options.
  std::vector<std::string> command = {"ls", "-la", "--", std::move(path)};
  auto output = co_await run_engine_op_on(client, [&](core::engine::EngineClient& c) {
    return container_command_output(c, std::move(container), std::move(command));
  });
  co_return json::to_value(page_ls_output(output, offset, limit)).dump();
}

Answer save_file_content(const CommandContext& ctx, Invocation& inv) {
  constexpr const char* kCommand = "save_file_content";
  auto container = required_arg<std::string>(inv.args(), kCommand, "containerId");
  auto path = required_arg<std::string>(inv.args(), kCommand, "path");
  auto data = required_arg<std::vector<std::uint8_t>>(inv.args(), kCommand, "data");
  const auto mode = required_arg<std::uint32_t>(inv.args(), kCommand, "mode");
  auto split = split_container_path(path);
  if (!split) throw CommandError::other("Path must include a filename");
  auto client = co_await state::current_docker_with_context(ctx.state);
  std::string archive = single_file_archive(split->file_name, data, mode);
  core::engine::Target target = core::engine::named_target("/containers", container).literal("/archive");
  target.query("path", split->folder);
  target.query("noOverwriteDirNonDir", "false");
  core::engine::EngineRequest request{
      .method = "PUT", .target = target.str(), .body = std::move(archive), .content_type = "application/x-tar"};
  co_await run_engine_op_on(client, [&request](core::engine::EngineClient& c) {
    return core::engine::docker_json(c, std::move(request));
  });
  co_return "null";
}

Answer delete_container_files(const CommandContext& ctx, Invocation& inv) {
  constexpr const char* kCommand = "delete_container_files";
  auto container = required_arg<std::string>(inv.args(), kCommand, "containerId");
  auto paths = required_arg<std::vector<std::string>>(inv.args(), kCommand, "paths");
  if (paths.empty()) co_return "null";
  for (const auto& path : paths) {
    if (is_root_path(path)) throw CommandError(CommandError::Kind::Command, "Cannot delete root directory");
  }
  std::string listed;
  for (const auto& path : paths) listed += (listed.empty() ? "\"" : ", \"") + path + "\"";
  files_log()->info("Deleting from container: {} paths: [{}]", container, listed);
  auto client = co_await state::current_docker_with_context(ctx.state);
  // "--": a path beginning with "-" is deleted, not read as options.
  std::vector<std::string> command = {"rm", "-rf", "--"};
  command.insert(command.end(), paths.begin(), paths.end());
  auto output = co_await run_engine_op_on(client, [&](core::engine::EngineClient& c) {
    return container_command_output(c, container, std::move(command));
  });
  if (!output.empty()) {
    files_log()->warn("Delete command output: {}", output);
    throw CommandError(CommandError::Kind::Command, output);
  }
  files_log()->info("Deleted {} path(s) successfully", paths.size());
  co_return "null";
}

std::string calculate_relative_path(const CommandContext&, const Invocation& inv) {
  constexpr const char* kCommand = "calculate_relative_path";
  auto path = required_arg<std::string>(inv.args(), kCommand, "path");
  auto base = required_arg<std::string>(inv.args(), kCommand, "base");
  auto relative = compute_relative_path(path, base);
  // The front-end reads this command's failure as a plain string.
  if (!relative) throw InvalidArgs("Cannot compute relative path from '" + base + "' to '" + path + "'");
  return nlohmann::json(*relative).dump();
}

}  // namespace tidewharf::gui::commands::files_wrappers
