/*
 * Pads a path with one folder name of repeated letters until it has the exact byte length asked
 * for, and can put a symlink there.
 */
#include "testing/sized_path.hpp"

#include <stdexcept>

namespace tidewharf::testing {

std::filesystem::path folder_for_path_length(const std::filesystem::path& base, const std::filesystem::path& tail,
                                             std::size_t length) {
  // base + "/" + name + "/" + tail
  const std::size_t fixed = base.native().size() + tail.native().size() + 2;
  constexpr std::size_t kLongestName = 255;
  // The padding name needs 1 to 255 bytes, so a length equal to `fixed` is refused too.
  if (length <= fixed || length - fixed > kLongestName) {
    throw std::invalid_argument("no folder below " + base.string() + " gives " + tail.string() + " a path of " +
                                std::to_string(length) + " bytes");
  }
  // With a 6-byte base, an 11-byte tail and length 107, `fixed` is 19 and the name gets 88
  // letters: 6+1+88+1+11 = 107.
  std::filesystem::path folder = base / std::string(length - fixed, 'p');
  std::filesystem::create_directories(folder);
  return folder;
}

std::string socket_link_of_length(const std::filesystem::path& base, std::size_t length,
                                  const std::filesystem::path& target) {
  const std::filesystem::path name = "engine.sock";
  const std::filesystem::path link = folder_for_path_length(base, name, length) / name;
  std::filesystem::create_symlink(target, link);
  return link.string();
}

}  // namespace tidewharf::testing
