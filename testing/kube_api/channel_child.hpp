#pragma once

// The processes behind the stand-in's exec sessions.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "testing/kube_api/api.hpp"

namespace tidewharf::testing::kube_api::channel {

// A command of an exec: its own process group, working in its folder,
// on a terminal when asked, else on pipes.
struct Child {
  pid_t pid = -1;
  int input = -1;   // -1: no stdin
  int output = -1;  // stdout, or the terminal
  int errors = -1;  // stderr; -1 on a terminal
};

Child start_child(const ExecSpec& spec);

int wait_child(pid_t pid);

// What the v4 protocol sends on channel 3 when the command ends.
std::string exit_status(const ExecSpec& spec, int code);

// Whether the command's program can be started: a path naming an
// executable file, or a name found so on PATH.
bool command_found(const std::string& program);

// The channel-3 status of an exec whose program is not there.
std::string missing_command_status(const std::string& program);

// Writes all of `data` to `fd`, retrying short writes.
void write_all(int fd, std::string_view data);

}  // namespace tidewharf::testing::kube_api::channel
