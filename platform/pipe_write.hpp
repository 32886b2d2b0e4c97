#pragma once

// Writing into a pipe whose reader has gone fails with EPIPE and also
// raises SIGPIPE, which ends the whole program unless it is ignored. The
// programs do not ignore it (their children begin with it at its default,
// and a command line piped into `head` should end quietly), so a write
// into a pipe the user named goes through here.

#include <sys/types.h>

#include <cstddef>

namespace tidewharf::platform {

// write(2) with SIGPIPE held back for this thread: a reader gone gives -1
// with errno EPIPE and no signal. The result and errno as write(2) gives
// them.
ssize_t write_without_sigpipe(int fd, const void* data, std::size_t size);

}  // namespace tidewharf::platform
