#pragma once

// How the file-system commands read their paths: under a base directory
// when the options name one, else absolute; checked against the call's
// scope and made canonical.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "gui/plugins/plugin_call.hpp"
#include "json/record.hpp"

namespace tidewharf::gui::plugins {

// The "options" of the path commands; which members a command reads is its
// own affair.
struct FsOptions {
  std::optional<std::uint64_t> baseDir;
  std::optional<bool> recursive;
  std::optional<bool> read;
  std::optional<bool> write;
  std::optional<bool> append;
  std::optional<bool> truncate;
  std::optional<bool> create;
  std::optional<bool> createNew;
  std::optional<std::uint32_t> mode;
  std::optional<std::uint64_t> fromPathBaseDir;
  std::optional<std::uint64_t> toPathBaseDir;
  std::optional<std::uint64_t> oldPathBaseDir;
  std::optional<std::uint64_t> newPathBaseDir;
};

}  // namespace tidewharf::gui::plugins

namespace tidewharf::json {
template <>
inline constexpr auto record<gui::plugins::FsOptions> = record_def<gui::plugins::FsOptions>(
    "FsOptions", field("baseDir", &gui::plugins::FsOptions::baseDir),
    field("recursive", &gui::plugins::FsOptions::recursive), field("read", &gui::plugins::FsOptions::read),
    field("write", &gui::plugins::FsOptions::write), field("append", &gui::plugins::FsOptions::append),
    field("truncate", &gui::plugins::FsOptions::truncate), field("create", &gui::plugins::FsOptions::create),
    field("createNew", &gui::plugins::FsOptions::createNew), field("mode", &gui::plugins::FsOptions::mode),
    field("fromPathBaseDir", &gui::plugins::FsOptions::fromPathBaseDir),
    field("toPathBaseDir", &gui::plugins::FsOptions::toPathBaseDir),
    field("oldPathBaseDir", &gui::plugins::FsOptions::oldPathBaseDir),
    field("newPathBaseDir", &gui::plugins::FsOptions::newPathBaseDir));
}  // namespace tidewharf::json

namespace tidewharf::gui::plugins {

FsOptions fs_options(const json& args, std::string_view command);

// `given` under the base directory `base` (a number of BaseDirectory), or
// as it is when absolute, made canonical; refused (CommandError Other
// "forbidden path: ...") when the scope does not admit that canonical path,
// which is the one the command acts on. `keep_link`: the last part is kept
// as it is (a link itself is what lstat, remove and rename act on).
std::filesystem::path scoped_fs_path(const std::string& given, std::optional<std::uint64_t> base,
                                     PluginCallContext& ctx, bool keep_link = false);

}  // namespace tidewharf::gui::plugins

