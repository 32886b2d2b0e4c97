#pragma once

// Finding the program a child start runs, as exec finds it on PATH.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tidewharf::platform {

// The full path of a program name on PATH (a name holding "/" is checked as
// given); nullopt when there is no such executable file.
std::optional<std::filesystem::path> find_program(std::string_view name);

// The program a start runs, found as exec finds it: a name holding "/" as
// given, else the first executable file of that name on PATH. Throws
// std::system_error with the system's reason when there is none: permission
// denied when a file of that name on PATH cannot be run, else no such file.
std::filesystem::path program_to_start(std::string_view name);

}  // namespace tidewharf::platform
