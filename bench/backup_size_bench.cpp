// The desktop program's bind-mount size estimate against an engine, in
// turns with a command that does the same by hand (so both meet the
// machine's load alike).
// Usage: backup_size_bench <engine socket> <container> <host path> <runs> <command...>
// Prints "estimate <bytes> <mean ms> command <mean ms>" after one warm-up
// run of each.

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "gui/commands/backup/backup.hpp"

extern char** environ;

namespace {

// Runs the command, its output to /dev/null; false when it did not exit 0.
bool run_quietly(char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace asio = boost::asio;
  using namespace tidewharf;
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s <socket> <container> <host path> <runs> <command...>\n", argv[0]);
    return 2;
  }
  const int runs = std::stoi(argv[4]);
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread thread([&] { io.run(); });
  gui::state::AppState state = gui::state::new_app_state();
  asio::co_spawn(io, gui::state::set_current_connection(state, gui::state::DockerClient::local("LOCALHOST", argv[1]), "LOCALHOST"),
                 asio::use_future)
      .get();
  const nlohmann::json args{{"containerName", argv[2]}, {"hostPath", argv[3]}};
  auto estimate = [&] {
    return asio::co_spawn(io, gui::commands::estimate_bind_mount_size(state, args), asio::use_future).get();
  };
  using Clock = std::chrono::steady_clock;
  std::uint64_t bytes = estimate();
  if (!run_quietly(argv + 5)) {
    std::fprintf(stderr, "the command failed\n");
    return 1;
  }
  Clock::duration ours{}, theirs{};
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    bytes = estimate();
    ours += Clock::now() - start;
    start = Clock::now();
    run_quietly(argv + 5);
    theirs += Clock::now() - start;
  }
  const auto mean_ms = [runs](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / runs; };
  std::printf("estimate %llu %.1f command %.1f\n", static_cast<unsigned long long>(bytes), mean_ms(ours), mean_ms(theirs));
  work.reset();
  thread.join();
  return 0;
}
