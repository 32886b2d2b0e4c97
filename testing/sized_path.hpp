#pragma once

// Paths of an exact length, for tests at the edge of what a Unix socket
// address holds: a path of at most 107 bytes, the 108th byte of the address
// being the path's end mark.

#include <cstddef>
#include <filesystem>
#include <string>

namespace tidewharf::testing {

inline constexpr std::size_t kLongestUnixSocketPath = 107;

// A folder below `base`, made with its parents, whose path joined with
// `tail` is exactly `length` bytes. Throws std::invalid_argument when
// `base` leaves no room for that or asks for a name longer than a file
// system allows.
std::filesystem::path folder_for_path_length(const std::filesystem::path& base, const std::filesystem::path& tail,
                                             std::size_t length);

// A symbolic link to `target` at a path of exactly `length` bytes below
// `base`; the link's path.
std::string socket_link_of_length(const std::filesystem::path& base, std::size_t length,
                                  const std::filesystem::path& target);

}  // namespace tidewharf::testing
