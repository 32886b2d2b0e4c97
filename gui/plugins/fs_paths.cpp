/*
 * Turns the path text of a file-system command into one canonical path that the scope has
 * admitted. Callers must act on the returned path and not on the text, or the check would cover a
 * different path from the one used.
 */
#include "gui/plugins/fs_paths.hpp"

#include "gui/plugins/base_dirs.hpp"
#include "gui/plugins/io_errors.hpp"
#include "gui/plugins/scope.hpp"

namespace tidewharf::gui::plugins {

FsOptions fs_options(const json& args, std::string_view command) {
  return optional_arg<FsOptions>(args, command, "options").value_or(FsOptions{});
}

std::filesystem::path scoped_fs_path(const std::string& text, std::optional<std::uint64_t> base,
                                     PluginCallContext& ctx, bool keep_link) {
  using Path = std::filesystem::path;
  const Path given(text);
  Path full = given;
  if (base) {
    const auto dir = base_directory_from_number(*base);
    if (!dir) throw CommandError::other("unknown base directory " + std::to_string(*base));
    const auto root = base_directory(*dir, ctx.app);
    if (!root) throw CommandError::other("the base directory " + std::to_string(*base) + " is not set on this machine");
    // An absolute `given` replaces the root, because operator/ then drops its left side: /home/u
    // with notes/a gives /home/u/notes/a, but with /etc/a it gives /etc/a. The scope check below
    // still decides on the result.
    full = *root / given;
  } else if (!given.is_absolute()) {
    throw CommandError::other("path must be absolute: " + given.string());
  }
  return with_io_errors([&] {
    // The scope decides on the very path the command will act on, found
    // once: links followed and ".." taken after them, as the kernel walks it.
    Path target = keep_link ? canonical_keeping_last(full) : canonical_for_scope(full);
    if (!canonical_path_in_scope(ctx.scope, target, ctx.app)) {
      throw CommandError::other("forbidden path: " + full.string());
    }
    return target;
  });
}

}  // namespace tidewharf::gui::plugins
