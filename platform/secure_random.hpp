#pragma once

#include <span>

namespace tidewharf::platform {

// Fills the bytes from the kernel's random source, the one the crypto
// library seeds itself from, without starting the crypto library's own
// generator (its set-up maps much of the library for a few bytes). Throws
// std::system_error when the source fails.
void fill_secure_random(std::span<unsigned char> bytes);

}  // namespace tidewharf::platform
