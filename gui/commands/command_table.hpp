#pragma once

// The front-end's command table: every command name the program answers,
// with its wrapper and whether it runs as a task of the runtime or on the
// thread that delivered the call. Lookup is exact and allocates nothing:
// the names are kept sorted by length, then by bytes, so a lookup looks
// only at the few names of the asked length.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "gui/commands/invocation.hpp"
#include "gui/shell/app_handle.hpp"
#include "gui/state/app_state.hpp"

namespace tidewharf::gui::commands {

// What every wrapper may use besides its invocation.
struct CommandContext {
  boost::asio::any_io_executor executor;
  state::AppState state;
  std::shared_ptr<shell::AppHandle> app;
};

enum class CommandMode { Spawned, Synchronous };

// A wrapper answers with the result's JSON text, or throws CommandError or
// InvalidArgs. Every entry of the program's table has the wrapper of its
// mode; an entry without one (a table a test builds) is answered with
// not_available_error.
using SpawnedWrapper = boost::asio::awaitable<std::string> (*)(const CommandContext&, Invocation&);
using SynchronousWrapper = std::string (*)(const CommandContext&, const Invocation&);

struct CommandEntry {
  std::string_view name;
  CommandMode mode = CommandMode::Spawned;
  SpawnedWrapper spawned = nullptr;
  SynchronousWrapper synchronous = nullptr;
};

inline constexpr std::size_t kLongestCommandName = 37;

// Entries sorted by (length, bytes), and where each length's run begins.
template <std::size_t N>
struct SortedCommands {
  std::array<CommandEntry, N> entries{};
  std::array<std::uint16_t, kLongestCommandName + 2> starts{};

  constexpr const CommandEntry* find(std::string_view name) const noexcept {
    if (name.size() > kLongestCommandName) return nullptr;
    const CommandEntry* first = entries.data() + starts[name.size()];
    const CommandEntry* last = entries.data() + starts[name.size() + 1];
    const CommandEntry* it =
        std::lower_bound(first, last, name, [](const CommandEntry& e, std::string_view n) { return e.name < n; });
    return it != last && it->name == name ? it : nullptr;
  }
};

template <std::size_t N>
constexpr SortedCommands<N> sort_commands(std::array<CommandEntry, N> entries) {
  SortedCommands<N> out{entries, {}};
  std::sort(out.entries.begin(), out.entries.end(), [](const CommandEntry& a, const CommandEntry& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  std::size_t i = 0;
  for (std::size_t len = 0; len <= kLongestCommandName + 1; ++len) {
    while (i < N && out.entries[i].name.size() < len) ++i;
    out.starts[len] = static_cast<std::uint16_t>(i);
  }
  return out;
}

// A family of commands, as the table groups them.
struct CommandFamily {
  std::string_view title;
  std::span<const std::string_view> names;
};

inline constexpr std::size_t kCommandCount = 347;

// The program's table; null for a name it does not know.
const CommandEntry* find_command(std::string_view name) noexcept;
std::span<const CommandFamily> command_families();

// The answer of an entry without its wrapper:
// CommandError Other "<name> is not available in this build".
std::string not_available_error(std::string_view name);

}  // namespace tidewharf::gui::commands
