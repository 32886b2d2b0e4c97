/*
 * Starts xdg-open on links, files and folders for the front-end. Each command reads its arguments,
 * applies its own checks and only then awaits run_opener, so a refused request starts no process
 * for that item. The commands answer null on success, which says that the child was started;
 * nothing here looks at how it ended.
 */
#include "gui/plugins/opener.hpp"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/error/command_error.hpp"
#include "gui/commands/args.hpp"
#include "platform/child_process.hpp"

namespace tidewharf::gui::plugins {
namespace {

constexpr const char* kOpenerProgram = "xdg-open";

// Refuses a "with" naming a program: what runs is never the front-end's
// choice.
void refuse_other_program(const json& args, std::string_view command) {
  if (optional_arg<std::string>(args, command, "with")) {
    throw CommandError::other("opening with another program is not allowed");
  }
}

// The target is taken by value because an awaitable does not begin until it is awaited: callers
// pass a temporary string, which would be gone by then if this were a reference.
boost::asio::awaitable<void> run_opener(std::string target) {
  const auto executor = co_await boost::asio::this_coro::executor;
  try {
    platform::spawn_reaped(executor, platform::ChildCommand{kOpenerProgram, {target}, {}, std::nullopt});
  } catch (const std::system_error& e) {
    // Only a std::system_error is turned into a message for the front-end; other exceptions pass
    // through unchanged.
    throw CommandError::other(std::string("failed to run ") + kOpenerProgram + ": " + e.what());
  }
}

bool has_file_scheme(const std::string& url) {
  if (url.size() < 5) return false;
  std::string head = url.substr(0, 5);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can have.
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return head == "file:";
}

boost::asio::awaitable<ordered_json> opener_open_url(const json& args, PluginCallContext& ctx) {
  const auto url = required_arg<std::string>(args, "open_url", "url");
  refuse_other_program(args, "open_url");
  // Leading blanks would hide the scheme from the check but not from the opener.
  if (url.empty() || std::isspace(static_cast<unsigned char>(url.front())) || has_file_scheme(url) ||
      !url_in_scope(ctx.scope, url)) {
    throw CommandError::other("Not allowed to open url " + url);
  }
  auto run = run_opener(url);
  co_await std::move(run);
  co_return nullptr;
}

boost::asio::awaitable<ordered_json> opener_open_path(const json& args, PluginCallContext& ctx) {
  const std::filesystem::path path(required_arg<std::string>(args, "open_path", "path"));
  refuse_other_program(args, "open_path");
  // A relative path is refused before the scope is asked, since the scope check would resolve it
  // against the working folder.
  if (!path.is_absolute() || !path_in_scope(ctx.scope, path, ctx.app)) {
    throw CommandError::other("Not allowed to open path " + path.string());
  }
  // The scope check gives back only yes or no, so the path is resolved again here and xdg-open
  // receives the form with its links followed.
  auto run = run_opener(canonical_for_scope(path).string());
  co_await std::move(run);
  co_return nullptr;
}

// Shows the folders that hold the paths.
boost::asio::awaitable<ordered_json> opener_reveal_item_in_dir(const json& args, PluginCallContext&) {
  // Both "paths" and a single "path" are accepted, and the single one goes last. With neither, the
  // loop does not run and the answer is still null.
  auto paths = optional_arg<std::vector<std::string>>(args, "reveal_item_in_dir", "paths").value_or(std::vector<std::string>{});
  if (auto one = optional_arg<std::string>(args, "reveal_item_in_dir", "path")) paths.push_back(*one);
  for (const auto& text : paths) {
    const std::filesystem::path path(text);
    std::error_code ec;
    // With the error code passed in, a failed lookup reads as "not there" instead of throwing a
    // different exception. A link whose target is missing is refused too, because exists follows
    // links.
    if (!path.is_absolute() || !std::filesystem::exists(path, ec)) {
      throw CommandError::other("path does not exist: " + text);
    }
    // Links are followed before the parent is taken, so for a link /a/l to /b/f the folder opened
    // is /b. Paths go in order, and folders ahead of a refused path have already been handed over.
    auto run = run_opener(canonical_for_scope(path).parent_path().string());
    co_await std::move(run);
  }
  co_return nullptr;
}

constexpr PluginCommandEntry kOpenerCommands[] = {
    {"open_path", opener_open_path},
    {"open_url", opener_open_url},
    {"reveal_item_in_dir", opener_reveal_item_in_dir},
};

}  // namespace

std::span<const PluginCommandEntry> opener_plugin_commands() { return kOpenerCommands; }

}  // namespace tidewharf::gui::plugins
