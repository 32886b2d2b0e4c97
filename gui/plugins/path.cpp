/*
 * Works on path text for the front-end with the rules of std::filesystem::path. Two commands look
 * beyond their arguments: resolve starts at the working folder, and resolve_directory asks the
 * shell's base directories. The helpers normal_text and trimmed_text settle trailing slashes,
 * which std::filesystem otherwise treats as an empty last part.
 */
#include "gui/plugins/path.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "gui/plugins/base_dirs.hpp"

namespace tidewharf::gui::plugins {
namespace {

using Path = std::filesystem::path;

// The normal form of a path text: "." for nothing left, no trailing "/"
// but for the root.
std::string normal_text(const Path& path) {
  // The normal form is purely textual: "a/../b" becomes "b" even where "a" is a link to another
  // folder.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

boost::asio::awaitable<ordered_json> path_resolve_directory(const json& args, PluginCallContext& ctx) {
  const auto number = required_arg<std::uint16_t>(args, "resolve_directory", "directory");
  const auto relative = optional_arg<std::string>(args, "resolve_directory", "path");
  const auto which = base_directory_from_number(number);
  // Two failures are told apart: a number that stands for no base directory, and a known directory
  // for which no folder is available.
  if (!which) throw CommandError::other("unknown base directory " + std::to_string(number));
  auto dir = base_directory(*which, ctx.app);
  if (!dir) throw CommandError::other("unknown path");
  // The "/" operator lets an absolute second part replace the first, and the result is not
  // normalized, so ".." stays in the text.
  co_return (relative ? (*dir / *relative) : *dir).string();
}

boost::asio::awaitable<ordered_json> path_resolve(const json& args, PluginCallContext&) {
  Path out = std::filesystem::current_path();
  // An absolute part starts over, unlike in path_join: from /w, the parts "a", "/b" and "c" give
  // "/b/c".
  for (const auto& p : required_arg<std::vector<std::string>>(args, "resolve", "paths")) out /= p;
  co_return normal_text(out);
}

boost::asio::awaitable<ordered_json> path_normalize(const json& args, PluginCallContext&) {
  co_return normal_text(required_arg<std::string>(args, "normalize", "path"));
}

boost::asio::awaitable<ordered_json> path_join(const json& args, PluginCallContext&) {
  // Joining never starts over at an absolute part: "a" and "/b" give "a/b".
  std::string joined;
  for (const auto& p : required_arg<std::vector<std::string>>(args, "join", "paths")) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  // The parts "/a/", "" and "../b" are joined as "/a//../b", which normalizes to "/b". No parts at
  // all give ".".
  co_return normal_text(joined);
}

// Takes off trailing slashes but leaves a lone "/". Without this, the parent of "a/b/" would be
// "a/b" instead of "a", and its file name would be empty.
std::string trimmed_text(const std::string& path) {
  std::string text = path;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

boost::asio::awaitable<ordered_json> path_dirname(const json& args, PluginCallContext&) {
  const Path path(trimmed_text(required_arg<std::string>(args, "dirname", "path")));
  if (path == "/") co_return "/";
  const Path parent = path.parent_path();
  // A bare name such as "file" has an empty parent, told as the current folder.
  co_return parent.empty() ? "." : parent.string();
}

boost::asio::awaitable<ordered_json> path_extname(const json& args, PluginCallContext&) {
  const Path path(trimmed_text(required_arg<std::string>(args, "extname", "path")));
  // Only the last suffix counts: "a.tar.gz" gives "gz". A leading dot starts no extension, so
  // ".bashrc" is refused, while "a." has the extension "." and gives an empty text.
  const std::string ext = path.filename().extension().string();
  if (ext.empty()) throw CommandError::other("path has no extension: " + path.string());
  co_return ext.substr(1);
}

boost::asio::awaitable<ordered_json> path_basename(const json& args, PluginCallContext&) {
  const Path path(trimmed_text(required_arg<std::string>(args, "basename", "path")));
  const auto ext = optional_arg<std::string>(args, "basename", "ext");
  std::string name = path.filename().string();
  // The extension is a plain suffix, dot included if wanted: "a.txt" without ".txt" is "a",
  // without "txt" it is "a.". The strict size test keeps a name that equals the extension from
  // becoming empty.
  if (ext && name.size() > ext->size() && name.ends_with(*ext)) name.resize(name.size() - ext->size());
  co_return name;
}

boost::asio::awaitable<ordered_json> path_is_absolute(const json& args, PluginCallContext&) {
  co_return Path(required_arg<std::string>(args, "is_absolute", "path")).is_absolute();
}

constexpr PluginCommandEntry kPathCommands[] = {
    {"basename", path_basename},
    {"dirname", path_dirname},
    {"extname", path_extname},
    {"is_absolute", path_is_absolute},
    {"join", path_join},
    {"normalize", path_normalize},
    {"resolve", path_resolve},
    {"resolve_directory", path_resolve_directory},
};

}  // namespace

std::span<const PluginCommandEntry> path_plugin_commands() { return kPathCommands; }

}  // namespace tidewharf::gui::plugins
