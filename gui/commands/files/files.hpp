#pragma once

// The container file browser's commands: listing a folder page by page,
// writing one file, deleting paths, and relative paths between host paths.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "gui/commands/command_table.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::gui::commands {

struct ContainerFileEntry {
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::string permissions;
  std::optional<std::string> symlink;
};

struct ContainerFileList {
  std::vector<ContainerFileEntry> files;
  std::uint64_t total = 0;
  bool has_more = false;
};

// One row of `ls -la`, or none for the "total" line, ".", ".." and lines
// of fewer than nine fields.
std::optional<ContainerFileEntry> parse_ls_line(std::string_view line);

// Every entry of a whole `ls -la` output, then the page of it.
ContainerFileList page_ls_output(std::string_view output, std::uint64_t offset, std::uint64_t limit);

// Whether a container path names the root folder however written ("/",
// "//", "/.", "/a/..", "", "."): deleting it would empty the container.
bool is_root_path(std::string_view path);

// The target folder and file name of a container path; none when the path
// has no final name ("", "/", ending in "..").
struct ContainerPathSplit {
  std::string folder;
  std::string file_name;
};
std::optional<ContainerPathSplit> split_container_path(std::string_view path);

// An in-memory tar archive of one regular file (GNU headers, so long names
// are carried): the mode's low twelve bits, owner 0, modification time 0.
// Throws CommandError IoError when the archive cannot be written.
std::string single_file_archive(const std::string& name, const std::vector<std::uint8_t>& data, std::uint32_t mode);

// `path` relative to `base`, both Linux paths; none where no relative path
// exists (only `base` absolute, or a ".." in `base` to step over).
std::optional<std::string> compute_relative_path(std::string_view path, std::string_view base);

}  // namespace tidewharf::gui::commands

namespace tidewharf::gui::commands::files_wrappers {

using Answer = boost::asio::awaitable<std::string>;

Answer list_container_files(const CommandContext& ctx, Invocation& inv);
Answer save_file_content(const CommandContext& ctx, Invocation& inv);
Answer delete_container_files(const CommandContext& ctx, Invocation& inv);
// Synchronous; its failure reaches the front-end as a plain string.
std::string calculate_relative_path(const CommandContext& ctx, const Invocation& inv);

}  // namespace tidewharf::gui::commands::files_wrappers

namespace tidewharf::json {

template <>
inline constexpr auto record<gui::commands::ContainerFileEntry> = record_def<gui::commands::ContainerFileEntry>(
    "ContainerFileEntry", field("name", &gui::commands::ContainerFileEntry::name),
    field("is_dir", &gui::commands::ContainerFileEntry::is_dir),
    field("size", &gui::commands::ContainerFileEntry::size),
    field("permissions", &gui::commands::ContainerFileEntry::permissions),
    field("symlink", &gui::commands::ContainerFileEntry::symlink));

template <>
inline constexpr auto record<gui::commands::ContainerFileList> = record_def<gui::commands::ContainerFileList>(
    "ContainerFileList", field("files", &gui::commands::ContainerFileList::files),
    field("total", &gui::commands::ContainerFileList::total),
    field("has_more", &gui::commands::ContainerFileList::has_more));

// Compiled once, in files.cpp.
#define TIDEWHARF_GUI_COMMANDS_FILES_RECORDS(X) \
  X(gui::commands::ContainerFileEntry)          \
  X(gui::commands::ContainerFileList)
TIDEWHARF_GUI_COMMANDS_FILES_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
