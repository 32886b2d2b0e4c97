/*
 * Writes a registry configuration into the given folder, starts docker-registry on it and waits
 * for its port to accept. The certificate and the password file are made first, as the
 * configuration points to them. The destructor kills the process and reaps it, while the files
 * stay for the folder's owner to remove.
 */
#include "testing/local_registry.hpp"

#include "testing/loopback_listener.hpp"

#include <crypt.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/process.hpp"

namespace tidewharf::testing {
namespace {

// A fresh bcrypt hash of the password, as the registry's htpasswd reads it.
std::string local_registry_bcrypt(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // With no random bytes passed in, the library draws the salt itself. Cost 5 means 2^5 = 32
  // rounds, which keeps logins quick.
  if (!crypt_gensalt_rn("$2b$", 5, nullptr, 0, salt, sizeof salt)) throw std::runtime_error("no bcrypt salt");
  crypt_data data{};
  const char* hash = crypt_r(password.c_str(), salt, &data);
  // crypt_r can report failure as a string starting with "*", not only as null.
  if (!hash || hash[0] == '*') throw std::runtime_error("bcrypt failed");
  return hash;
}

// A self-signed certificate for 127.0.0.1, made now with openssl.
void local_registry_certificate(const TempDir& dir) {
  const auto pid = platform::spawn_detached(
      {.argv = {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", (dir / "key.pem").string(), "-out",
                (dir / "ca.pem").string()},
       .output_file = dir / "openssl.log"});
  // Waits at most 3000 x 10 ms = 30 s, ending as soon as openssl is reaped. Success is then judged
  // by the certificate file, not by an exit code.
  for (int i = 0; i < 3000 && !platform::reap_child(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (::access((dir / "ca.pem").c_str(), R_OK) != 0) throw std::runtime_error("openssl made no certificate");
}

}  // namespace

LocalRegistry::LocalRegistry(const TempDir& dir, LocalRegistryOptions options) : port_(unused_loopback_port()) {
  const auto config = dir / "registry.yml";
  std::ofstream out(config);
  out << "version: 0.1\nlog:\n  level: warn\nstorage:\n  filesystem:\n    rootdirectory: " << (dir / "data").string()
      << "\nhttp:\n  addr: 127.0.0.1:" << port_ << "\n";
  if (options.tls) {
    local_registry_certificate(dir);
    ca_file_ = (dir / "ca.pem").string();
    // The indented tls block continues the http section, so it must be written before auth opens a
    // new top-level one.
    out << "  tls:\n    certificate: " << ca_file_ << "\n    key: " << (dir / "key.pem").string() << "\n";
  }
  if (!options.user.empty()) {
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // registry starts.
    std::ofstream(dir / "htpasswd") << options.user << ":" << local_registry_bcrypt(options.password) << "\n";
    out << "auth:\n  htpasswd:\n    realm: tidewharf-test\n    path: " << (dir / "htpasswd").string() << "\n";
  }
  // Closing flushes the configuration; the new process could otherwise read a partial file.
  out.close();
  pid_ = platform::spawn_detached(
      {.argv = {"docker-registry", "serve", config.string()}, .output_file = dir / "registry.log"});
  // Up to 1200 x 50 ms = 60 s. Running out throws nothing; ready() tells whether the registry came
  // up.
  for (int i = 0; i < 1200 && !loopback_port_accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

LocalRegistry::~LocalRegistry() {
  platform::kill_process_tree(pid_);
  // Reaping is tried for about 2 s, so that the killed process does not stay a zombie.
  for (int i = 0; i < 200 && !platform::reap_child(pid_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool LocalRegistry::installed() { return ::access("/usr/bin/docker-registry", X_OK) == 0; }
bool LocalRegistry::ready() const { return loopback_port_accepts(port_); }
std::string LocalRegistry::host() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace tidewharf::testing
