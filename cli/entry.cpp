#include "cli/entry.hpp"

#include <cstdio>

#include "cli/grammar/cli.hpp"

namespace tidewharf::cli {

int run(int argc, char** argv) {
  const auto cli = grammar::parse_cli(argc, argv);
  (void)cli;
  std::fputs("tidewharf: this command is not available yet\n", stderr);
  return kExitNotAvailable;
}

}  // namespace tidewharf::cli
