/*
 * Answers questions about the system from uname, gethostname, the locale variables or fixed texts.
 * The commands ignore their arguments and context, keep no state and finish without suspending.
 */
#include "gui/plugins/os.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tidewharf::gui::plugins {
namespace {

boost::asio::awaitable<ordered_json> os_arch(const json&, PluginCallContext&) {
  // Zeroed first, so every field is terminated text whatever uname does.
  struct utsname u {};
  ::uname(&u);
  co_return std::string(u.machine);
}

boost::asio::awaitable<ordered_json> os_exe_extension(const json&, PluginCallContext&) { co_return ""; }
boost::asio::awaitable<ordered_json> os_family(const json&, PluginCallContext&) { co_return "unix"; }
boost::asio::awaitable<ordered_json> os_os_type(const json&, PluginCallContext&) { co_return "linux"; }
boost::asio::awaitable<ordered_json> os_platform(const json&, PluginCallContext&) { co_return "linux"; }

boost::asio::awaitable<ordered_json> os_hostname(const json&, PluginCallContext&) {
  char name[256] = {};
  // One byte less than the buffer is offered, so the last stays zero and the name is terminated
  // even if it fills the rest. A failed call gives null.
  if (::gethostname(name, sizeof name - 1) != 0) co_return nullptr;
  co_return std::string(name);
}

boost::asio::awaitable<ordered_json> os_version(const json&, PluginCallContext&) {
  struct utsname u {};
  ::uname(&u);
  // This is the kernel's release, not the version of the distribution.
  co_return std::string(u.release);
}

// The locale of the environment as a language tag ("en_US.UTF-8" gives
// "en-US"); none for the C locale.
boost::asio::awaitable<ordered_json> os_locale(const json&, PluginCallContext&) {
  // The order is the usual precedence of the locale variables: LC_ALL overrides LC_MESSAGES, which
  // overrides LANG. A variable that is set but empty counts as unset.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string tag(value);
    // Cuts off the encoding and modifier, so "de_DE@euro" becomes "de_DE"; without either, the
    // whole value stays.
    tag = tag.substr(0, tag.find_first_of(".@"));
    // Tested after the cut so that "C.UTF-8" counts as the C locale as well. It ends the search,
    // because a variable of lower rank must not replace it.
    if (tag == "C" || tag == "POSIX") co_return nullptr;
    for (char& c : tag) {
      if (c == '_') c = '-';
    }
    co_return tag;
  }
  co_return nullptr;
}

constexpr PluginCommandEntry kOsCommands[] = {
    {"arch", os_arch},       {"exe_extension", os_exe_extension}, {"family", os_family},
    {"hostname", os_hostname}, {"locale", os_locale},             {"os_type", os_os_type},
    {"platform", os_platform}, {"version", os_version},
};

}  // namespace

std::span<const PluginCommandEntry> os_plugin_commands() { return kOsCommands; }

}  // namespace tidewharf::gui::plugins
