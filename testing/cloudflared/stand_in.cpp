// A stand-in for the tunnel executable, small and compiled so that the
// system reports it (not an interpreter) as the running executable.
//
//   stand_in --version       prints a version line on standard output
//   stand_in tunnel --url U  announces a quick-tunnel address framed in a
//                            box, then stays up until it is killed
//
// A file "cloudflared-mode" beside the executable changes that:
//   exit1           the tunnel prints two lines and exits with 1 at once
//   exit1:PORT      the same, only for an origin on that port
//   silent          the tunnel prints one line, never an address, and
//                   stays up
//   version-stderr  the version line goes to standard error
//   version-fail    the version run exits with 2

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

std::string mode() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<std::size_t>(n));
  path = path.substr(0, path.rfind('/') + 1) + "cloudflared-mode";
  std::ifstream in(path);
  std::string word;
  in >> word;
  return word;
}

[[noreturn]] void stay_up() {
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string behaviour = mode();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    if (behaviour == "version-fail") return 2;
    std::FILE* out = behaviour == "version-stderr" ? stderr : stdout;
    std::fprintf(out, "\n  cloudflared version 2024.1.0 (built 2024-01-01-0000 UTC)  \n");
    return 0;
  }
  if (argc != 4 || std::strcmp(argv[1], "tunnel") != 0 || std::strcmp(argv[2], "--url") != 0) {
    std::fprintf(stderr, "usage: cloudflared tunnel --url ORIGIN\n");
    return 64;
  }
  const std::string origin = argv[3];
  const bool fails = behaviour == "exit1" ||
                     (behaviour.starts_with("exit1:") && origin.ends_with(":" + behaviour.substr(6)));
  std::fprintf(stderr, "INF Requesting new quick Tunnel on the service...\n");
  std::fflush(stderr);
  if (behaviour == "silent") stay_up();
  if (fails) {
    std::fprintf(stderr, "ERR failed to request quick Tunnel for %s\n", argv[3]);
    return 1;
  }
  std::fprintf(stderr, "INF See https://developers.example.com/terms for the terms\n");
  std::fprintf(stderr, "INF +----------------------------------------------+\n");
  std::fprintf(stderr, "INF |  Your quick Tunnel has been created! Visit it at:  |\n");
  std::fprintf(stderr, "INF |  https://stand-in-%d.trycloudflare.com  |\n", static_cast<int>(::getpid()));
  std::fprintf(stderr, "INF +----------------------------------------------+\n");
  std::fprintf(stderr, "INF origin %s\n", argv[3]);
  std::fflush(stderr);
  stay_up();
}
