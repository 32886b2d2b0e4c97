#pragma once

// Debian's docker-registry on a free loopback port, with its storage in a
// temporary folder; stopped by pid when the fixture goes.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "testing/paths.hpp"

namespace tidewharf::testing {

class LocalRegistry {
 public:
  // Starts the registry and waits (up to a minute) until it accepts.
  explicit LocalRegistry(const TempDir& dir);
  ~LocalRegistry();
  LocalRegistry(const LocalRegistry&) = delete;
  LocalRegistry& operator=(const LocalRegistry&) = delete;

  // Whether the program is installed at all.
  static bool installed();
  bool ready() const;
  // "127.0.0.1:<port>", the registry part of an image reference.
  std::string host() const;

 private:
  std::uint16_t port_;
  pid_t pid_;
};

}  // namespace tidewharf::testing
