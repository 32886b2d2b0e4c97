#pragma once

#include <optional>
#include <string>
#include <string_view>

struct ssh_key_struct;

namespace tidewharf::forward {

// A server host key as it is shown, pinned and compared: the key type name
// the SSH protocol writes ("ssh-ed25519", "ssh-rsa" for every RSA key) and
// "SHA256:" + unpadded Base64 of the SHA-256 of the key's wire encoding, the
// pair `ssh-keygen -lf` prints.
struct HostKey {
  std::string algorithm;
  std::string fingerprint;

  friend bool operator==(const HostKey&, const HostKey&) = default;
};

// The fingerprint of a public key blob (its SSH wire encoding).
std::string fingerprint_of_key_blob(std::string_view blob);

// The description of a server public key (libssh's ssh_key).
HostKey describe_host_key(ssh_key_struct* key);

// Accepts the presented key only when it equals the expected one byte for
// byte, algorithm and fingerprint. Throws SshForwardError HostKeyUntrusted
// (nothing expected) or HostKeyMismatch.
void verify_host_key(const std::optional<HostKey>& expected, const HostKey& presented);

}  // namespace tidewharf::forward
