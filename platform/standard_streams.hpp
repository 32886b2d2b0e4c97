#pragma once

namespace tidewharf::platform {

// Occupies each of the descriptors 0, 1 and 2 that the process was started
// without, with /dev/null opened in the opposite direction: reads of a
// missing standard input and writes to a missing standard output or error
// then fail (EBADF) instead of succeeding on whatever file or socket the
// program would otherwise open into that free slot. Call first in main.
void guard_closed_standard_streams();

}  // namespace tidewharf::platform
