#pragma once

// Debian's docker-registry on a free loopback port, with its storage in a
// temporary folder; stopped by pid when the fixture goes.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "testing/paths.hpp"

namespace tidewharf::testing {

struct LocalRegistryOptions {
  // Serve HTTPS with a certificate made for 127.0.0.1 when the registry
  // starts (written as "ca.pem" beside it, to be trusted by the client).
  bool tls = false;
  // Ask for this login (HTTP Basic, bcrypt in an htpasswd file).
  std::string user;
  std::string password;
};

class LocalRegistry {
 public:
  // Starts the registry and waits (up to a minute) until it accepts.
  explicit LocalRegistry(const TempDir& dir, LocalRegistryOptions options = {});
  ~LocalRegistry();
  LocalRegistry(const LocalRegistry&) = delete;
  LocalRegistry& operator=(const LocalRegistry&) = delete;

  // Whether the program is installed at all.
  static bool installed();
  bool ready() const;
  // "127.0.0.1:<port>", the registry part of an image reference.
  std::string host() const;
  // The certificate to trust for a TLS registry.
  std::string ca_file() const { return ca_file_; }

 private:
  std::uint16_t port_;
  pid_t pid_;
  std::string ca_file_;
};

}  // namespace tidewharf::testing
