/*
 * Runs a command line through the shell and gathers its standard output to the end before pclose
 * waits for it.
 */
#include "testing/run_command.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

namespace tidewharf::testing {

std::string run_command(const std::string& command, int* status) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  const int rc = ::pclose(pipe);
  // pclose returns a wait status, not the exit code itself; death by a signal gives -1.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace tidewharf::testing
