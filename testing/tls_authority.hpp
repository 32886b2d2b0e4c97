#pragma once

// The stand-ins' key material: a certificate authority made afresh for each
// run, the server certificate it signs and the client certificates of the
// users that log in with one. A second, unrelated authority lets a test show
// what a client does when it trusts the wrong one.

#include <string>
#include <vector>

namespace tidewharf::testing {

struct Pem {
  std::string cert;
  std::string key;
};

class CertificateAuthority {
 public:
  explicit CertificateAuthority(const std::string& common_name);
  ~CertificateAuthority();
  CertificateAuthority(const CertificateAuthority&) = delete;
  CertificateAuthority& operator=(const CertificateAuthority&) = delete;

  const std::string& cert_pem() const { return cert_pem_; }
  // For 127.0.0.1, ::1, 198.51.100.7 (the catalogue tests' public address),
  // localhost and standin.test.
  Pem issue_server() const;
  // Common name = user, one organisation per group.
  Pem issue_client(const std::string& user, const std::vector<std::string>& groups) const;

 private:
  struct Impl;
  Impl* impl_;
  std::string cert_pem_;
};

}  // namespace tidewharf::testing
