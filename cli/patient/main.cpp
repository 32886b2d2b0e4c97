// The command-line program as the process tests run it: the same entry,
// with a longer wait for the daemon it starts, since a daemon built with the
// sanitizers may take longer than the program's fixed wait on a busy
// machine. Everything else is the program itself.
#include <chrono>

#include "cli/daemon_discovery.hpp"
#include "cli/entry.hpp"
#include "platform/standard_streams.hpp"

int main(int argc, char** argv) {
  tidewharf::platform::guard_closed_standard_streams();
  tidewharf::cli::set_daemon_start_wait(std::chrono::seconds(90));
  return tidewharf::cli::run(argc, argv);
}
