/*
 * Builds a small certificate hierarchy in memory with OpenSSL and hands it out as PEM text. The
 * authority makes its own key and self-signed certificate once, in its constructor, and each issue
 * call makes a new key and a certificate signed by the authority's key. All certificates take the
 * same path: new_cert() fills the common fields, add_extension() adds what sets the roles apart,
 * and sign() comes last because the signature covers everything before it. A failed step that is
 * checked throws.
 */
#include "testing/tls_authority.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace tidewharf::testing {
namespace {

// One deleter with an overload per OpenSSL type, so each unique_ptr calls the matching free
// function.
struct TlsFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using TlsKey = std::unique_ptr<EVP_PKEY, TlsFree>;
using TlsCert = std::unique_ptr<X509, TlsFree>;

void tls_check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

TlsKey new_key() {
  TlsKey key(EVP_EC_gen("P-256"));
  tls_check(key != nullptr, "key");
  return key;
}

std::string tls_bio_text(BIO* bio) {
  char* data = nullptr;
  // `data` points into the BIO's own buffer, which has no end mark, so the text is copied by
  // length before the BIO is freed.
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

std::string cert_text(X509* cert) {
  std::unique_ptr<BIO, TlsFree> bio(BIO_new(BIO_s_mem()));
  tls_check(PEM_write_bio_X509(bio.get(), cert) == 1, "write certificate");
  return tls_bio_text(bio.get());
}

std::string key_text(EVP_PKEY* key) {
  std::unique_ptr<BIO, TlsFree> bio(BIO_new(BIO_s_mem()));
  // A null cipher writes the private key unencrypted, so readers need no passphrase.
  tls_check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "write key");
  return tls_bio_text(bio.get());
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context tells OpenSSL which certificates to derive values from: the subject's public key
  // for "hash", the issuer's key identifier for "keyid".
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, TlsFree> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  tls_check(ext != nullptr, "extension");
  // The certificate takes a copy, so `ext` is still freed here; -1 appends it.
  tls_check(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

void add_name_entry(X509_NAME* name, const char* field, const std::string& value) {
  // The first -1 has the length taken from the string's end mark; the second, with the 0, appends
  // the entry as a separate part of the name.
  tls_check(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                   0) == 1,
        "name entry");
}

// An unsigned certificate for `key` with the given subject, valid from an
// hour ago for a day, issued by `issuer` (itself when none is given).
TlsCert new_cert(EVP_PKEY* key, const std::string& common_name,
              const std::vector<std::string>& organisations, X509* issuer) {
  TlsCert cert(X509_new());
  tls_check(cert != nullptr, "certificate");
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  tls_check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Clearing the top bit, as 0x9c becoming 0x1c, keeps the serial positive within 16 bytes, with
  // no leading zero byte in its encoding.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  // Both times count from now, so the window is 25 hours wide in all.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  // The key must be in place before the subject key identifier below, which is a hash of it.
  tls_check(X509_set_pubkey(cert.get(), key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(cert.get());
  for (const auto& o : organisations) add_name_entry(name, "O", o);
  add_name_entry(name, "CN", common_name);
  // When self-issued, the issuer name is copied from this certificate's own subject, so the
  // subject has to be complete by now.
  X509* signer = issuer ? issuer : cert.get();
  tls_check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1, "issuer");
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // This copies the issuer's subject key identifier, which the authority's certificate got from
  // this same function.
  if (issuer) add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  return cert;
}

// X509_sign returns the signature's size, hence the check for more than zero.
void sign(X509* cert, EVP_PKEY* key) { tls_check(X509_sign(cert, key, EVP_sha256()) > 0, "sign"); }

}  // namespace

// Keeps the OpenSSL types out of the header.
struct CertificateAuthority::Impl {
  TlsKey key;
  TlsCert cert;
};

CertificateAuthority::CertificateAuthority(const std::string& common_name) : impl_(new Impl) {
  impl_->key = new_key();
  impl_->cert = new_cert(impl_->key.get(), common_name, {}, nullptr);
  // Verifiers accept a certificate as an issuer only with CA:TRUE, and keyCertSign must be among
  // its key usages.
  add_extension(impl_->cert.get(), impl_->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(impl_->cert.get(), impl_->cert.get(), NID_key_usage,
                "critical,keyCertSign,cRLSign,digitalSignature");
  sign(impl_->cert.get(), impl_->key.get());
  // Taken after signing, so the stored text includes the signature.
  cert_pem_ = cert_text(impl_->cert.get());
}

CertificateAuthority::~CertificateAuthority() { delete impl_; }

Pem CertificateAuthority::issue_server() const {
  TlsKey key = new_key();
  TlsCert cert = new_cert(key.get(), "standin.test", {}, impl_->cert.get());
  add_extension(cert.get(), impl_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), impl_->cert.get(), NID_key_usage,
                "critical,digitalSignature,keyEncipherment");
  add_extension(cert.get(), impl_->cert.get(), NID_ext_key_usage, "serverAuth");
  // Clients that connect by address need IP entries, as a DNS entry does not match an address.
  add_extension(cert.get(), impl_->cert.get(), NID_subject_alt_name,
                "IP:127.0.0.1,IP:::1,IP:198.51.100.7,DNS:localhost,DNS:standin.test");
  sign(cert.get(), impl_->key.get());
  return {cert_text(cert.get()), key_text(key.get())};
}

Pem CertificateAuthority::issue_client(const std::string& user,
                                       const std::vector<std::string>& groups) const {
  TlsKey key = new_key();
  // User "ann" with groups "dev" and "ops" gets the subject O=dev, O=ops, CN=ann.
  TlsCert cert = new_cert(key.get(), user, groups, impl_->cert.get());
  add_extension(cert.get(), impl_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), impl_->cert.get(), NID_key_usage, "critical,digitalSignature");
  // Marks the certificate for client logins; a server's carries serverAuth instead.
  add_extension(cert.get(), impl_->cert.get(), NID_ext_key_usage, "clientAuth");
  sign(cert.get(), impl_->key.get());
  return {cert_text(cert.get()), key_text(key.get())};
}

}  // namespace tidewharf::testing
