#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tidewharf::testing {

// The private SSH server the CTest fixture started for this test run, with
// the remote engine behind it. Every secret is read from the fixture's
// folder (root-only files); none is built into the tests.
struct TestSshd {
  std::filesystem::path dir;
  std::uint16_t port = 0;
  std::string user;
  std::string remote_socket;  // the remote engine's socket, as sshd sees it

  std::string password() const;
  // A private key file's text: client_ed25519, client_rsa (both accepted),
  // client_locked (accepted, but protected by a passphrase), client_refused.
  std::string private_key(const std::string& name) const;
  // The host key pair `ssh-keygen -lf` prints for host_ed25519.pub or
  // host_rsa.pub: (algorithm, fingerprint).
  std::pair<std::string, std::string> host_key(const std::string& name) const;
  std::filesystem::path log_path() const { return dir / "sshd.log"; }
};

// The server, or nullopt with the reason it is unavailable in *why.
std::optional<TestSshd> test_sshd(std::string* why);

// How often `word` stands in `text` (log lines counted in tests).
inline std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// The (algorithm, fingerprint) that `ssh-keygen -lf` prints for a public key
// file ("ED25519" becomes "ssh-ed25519", "RSA" "ssh-rsa", ...).
std::pair<std::string, std::string> ssh_keygen_fingerprint(const std::filesystem::path& public_key);

}  // namespace tidewharf::testing

// Binds `var` to the test sshd, or skips the test with the fixture's reason.
#define TIDEWHARF_REQUIRE_SSHD(var)                                   \
  std::string var##_why;                                              \
  auto var##_opt = ::tidewharf::testing::test_sshd(&var##_why);       \
  if (!var##_opt) GTEST_SKIP() << "test sshd unavailable: " << var##_why; \
  const ::tidewharf::testing::TestSshd& var = *var##_opt
