#pragma once

#include <string>

namespace tidewharf::testing {

// A stream socket connected to the Unix socket at `path`, or -1 with errno
// set when it cannot be had (no such socket, nobody listening, path too long).
int try_connect_unix(const std::string& path);

// The same, failing with a std::system_error that names the path.
int connect_unix(const std::string& path);

}  // namespace tidewharf::testing
