// The desktop program's bind-mount size estimate against an engine.
// Usage: backup_size_bench <engine socket> <container> <host path> <runs>
// Prints "estimate <bytes> <mean ms>" after one warm-up run.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "gui/commands/backup.hpp"

int main(int argc, char** argv) {
  namespace asio = boost::asio;
  using namespace tidewharf;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <socket> <container> <host path> <runs>\n", argv[0]);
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
  std::uint64_t bytes = estimate();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) bytes = estimate();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / runs;
  std::printf("estimate %llu %.1f\n", static_cast<unsigned long long>(bytes), ms);
  work.reset();
  thread.join();
  return 0;
}
