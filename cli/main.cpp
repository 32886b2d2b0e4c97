/*
 * Guards the standard streams, then hands the arguments to the program.
 */
#include "cli/entry.hpp"
#include "platform/standard_streams.hpp"

int main(int argc, char** argv) {
  tidewharf::platform::guard_closed_standard_streams();
  return tidewharf::cli::run(argc, argv);
}
