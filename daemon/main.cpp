#include "daemon/run_daemon.hpp"

// The daemon reads no arguments: its settings come from the environment.
int main() { return tidewharf::daemon::daemon_main(); }
