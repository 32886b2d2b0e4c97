// tidewharf-kube-standin --dir D [--seed FILE.yaml]...
// Serves the stand-in cluster, prints "ready PORT CONTROL_PORT" once it
// listens, and stops on SIGTERM, SIGINT or the end of standard input.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "testing/kube_api/standin.hpp"

namespace {

int usage() {
  std::cerr << "usage: tidewharf-kube-standin --dir D [--seed FILE.yaml]...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tidewharf::testing::kube_api::StandinOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--dir" || arg == "--seed") && i + 1 < argc) {
      if (arg == "--dir") {
        options.dir = argv[++i];
      } else {
        options.seeds.emplace_back(argv[++i]);
      }
    } else {
      return usage();
    }
  }
  if (options.dir.empty()) return usage();

  // Blocked before any thread starts, so only the wait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  tidewharf::testing::kube_api::KubeApiStandin standin(options);
  try {
    standin.start();
  } catch (const std::exception& e) {
    std::cerr << "tidewharf-kube-standin: " << e.what() << "\n";
    return 1;
  }
  std::cout << "ready " << standin.port() << " " << standin.control_port() << std::endl;

  std::thread([] {
    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  standin.stop();
  return 0;
}
