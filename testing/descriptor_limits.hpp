#pragma once

// The open-file limits a process runs with, as /proc/PID/limits shows them.

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tidewharf::testing {

// The soft and hard limit of open files in a /proc/PID/limits text, as
// "soft:hard"; empty when the text shows none.
inline std::string descriptor_limits(const std::string& limits_text) {
  std::istringstream in(limits_text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + ":" + hard;
  }
  return "";
}

// The same of a running process; empty once it is gone.
inline std::string descriptor_limits_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::ostringstream text;
  text << in.rdbuf();
  return descriptor_limits(text.str());
}

}  // namespace tidewharf::testing
