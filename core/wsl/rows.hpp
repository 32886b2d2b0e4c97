#pragma once

// Reading the distro listings the wsl tool prints (already decoded text):
// "-l -q" gives one name a line, "-l -v" a table with a header, a "*" before
// the default distro and a state column.

#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::core::wsl {

// The lines split at "\n", one "\r" before each line end dropped.
std::vector<std::string_view> wsl_output_lines(std::string_view text);

// "-l -q": some line, trimmed, is the name (ASCII case ignored).
bool wsl_quiet_list_names(std::string_view text, std::string_view name);

// "-l -v", the quick check: some lower-cased line contains both the name and
// "running", wherever they stand in it.
bool wsl_verbose_list_says_running(std::string_view text, std::string_view name);

enum class WslListState { Running, Stopped, Undetermined, NotListed };

// "-l -v", read by columns: the first line whose first field (after the
// default mark) is the name (ASCII case ignored) decides by its second field.
WslListState parse_wsl_distro_state(std::string_view text, std::string_view name);

}  // namespace tidewharf::core::wsl
