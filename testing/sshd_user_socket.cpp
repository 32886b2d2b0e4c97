/*
 * Opens a relay on a socket in a private folder, then hands that socket to the login user by
 * changing owner and modes.
 */
#include "testing/sshd_user_socket.hpp"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "testing/errno_error.hpp"

namespace tidewharf::testing {

// `dir_` and `path_` are declared before `relay_`, so the path is ready when the relay is built on
// it.
SshdUserSocket::SshdUserSocket(const TestSshd& sshd, const std::string& target)
    : relay_(target, LoopbackRelay::UnixListen{path_}) {
  const passwd* user = ::getpwnam(sshd.user.c_str());
  if (user == nullptr) throw std::runtime_error("no such user: " + sshd.user);
  // Execute without read lets the user reach the socket by name but not list the folder.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_exec);
  if (::chown(path_.c_str(), user->pw_uid, user->pw_gid) != 0) fail_with_errno(("chown " + path_).c_str());
  // On Linux, connecting to a Unix socket needs write permission on it.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace tidewharf::testing
