/*
 * Fills a buffer from getrandom, looping until every byte is set.
 */
#include "platform/secure_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace tidewharf::platform {

void fill_secure_random(std::span<unsigned char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (got < 0) {
      // A signal arrived before any byte was read, so the call is simply repeated.
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read the secure random source");
    }
    // getrandom may return fewer bytes than asked.
    done += static_cast<std::size_t>(got);
  }
}

}  // namespace tidewharf::platform
