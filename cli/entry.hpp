#pragma once

namespace tidewharf::cli {

// The exit status of a command line that parsed but names a command this
// build cannot run yet.
inline constexpr int kExitNotAvailable = 1;

// The program's entry: parses the command line (help, version and usage
// errors end the process inside the parse) and runs the command.
int run(int argc, char** argv);

}  // namespace tidewharf::cli
