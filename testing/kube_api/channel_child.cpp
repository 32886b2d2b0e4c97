#include "testing/kube_api/channel_child.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tidewharf::testing::kube_api::channel {

Child start_child(const ExecSpec& spec) {
  std::filesystem::create_directories(spec.working_dir);
  std::vector<std::string> args = spec.command;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string dir = spec.working_dir.string();
  Child child;
  if (spec.tty) {
    int master = -1;
    winsize size{24, 80, 0, 0};
    child.pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (child.pid < 0) throw std::system_error(errno, std::generic_category(), "forkpty");
    if (child.pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    child.output = master;
    child.input = spec.stdin_open ? ::dup(master) : -1;
    return child;
  }
  int in[2] = {-1, -1}, out[2], err[2];
  if ((spec.stdin_open && ::pipe(in) != 0) || ::pipe(out) != 0 || ::pipe(err) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  child.pid = ::fork();
  if (child.pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (child.pid == 0) {
    ::setpgid(0, 0);
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(spec.stdin_open ? in[0] : null, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (spec.stdin_open) {
    ::close(in[0]);
    child.input = in[1];
  }
  ::close(out[1]);
  ::close(err[1]);
  child.output = out[0];
  child.errors = err[0];
  return child;
}

int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string exit_status(const ExecSpec& spec, int code) {
  if (code == 0) return R"({"metadata":{},"status":"Success"})";
  std::string command;
  for (const auto& a : spec.command) command += (command.empty() ? "" : " ") + a;
  nlohmann::json status = {
      {"metadata", nlohmann::json::object()},
      {"status", "Failure"},
      {"message", "command terminated with non-zero exit code: error executing command [" +
                      command + "], exit code " + std::to_string(code)},
      {"reason", "NonZeroExitCode"},
      {"details", {{"causes", {{{"reason", "ExitCode"}, {"message", std::to_string(code)}}}}}}};
  return status.dump();
}

bool command_found(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = ::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return true;
    start = end + 1;
  }
  return false;
}

std::string missing_command_status(const std::string& program) {
  const std::string message =
      "failed to exec in container: failed to start exec: OCI runtime exec failed: exec failed: unable to start "
      "container process: exec: \"" + program + "\": executable file not found in $PATH: unknown";
  nlohmann::json status = {{"metadata", nlohmann::json::object()},
                           {"status", "Failure"},
                           {"message", message},
                           {"reason", "InternalError"},
                           {"details", {{"causes", {{{"message", message}}}}}},
                           {"code", 500}};
  return status.dump();
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    auto n = ::write(fd, data.data(), data.size());
    if (n <= 0) return;  // the command stopped reading
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace tidewharf::testing::kube_api::channel
