#pragma once

#include <string>

namespace tidewharf::testing {

// The standard output of a shell command line the test runs itself; its
// exit status (or -1 when it did not exit) in *status.
std::string run_command(const std::string& command, int* status = nullptr);

}  // namespace tidewharf::testing
