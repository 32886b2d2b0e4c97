#pragma once

// The one failure of every managed-tool operation (release lookup,
// download, verification, unpack, version probe, install record, status,
// removal), its display text and the two codes it leaves the core with.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/io_error.hpp"
#include "core/managed_binary/version_output.hpp"

namespace tidewharf::core::managed_binary {

struct NotInstalled {
  std::string name;
};
struct GithubUnreachable {
  std::string text;
};
struct ChecksumMismatch {
  std::string file;
  std::string expected;
  std::string actual;
};
struct UntrustedDownloadUrl {
  std::string url;
};
struct ReleaseNotFound {
  std::string repo;
  std::string tag;
};
struct ReleaseAssetNotFound {
  std::string repo;
  std::string tag;
  std::string asset;
};
struct ArchiveExtractFailed {
  std::filesystem::path archive;
  std::string text;
};
struct BinaryNotExecutable {
  std::filesystem::path path;
};
struct ChecksumLookupFailed {
  std::string file;
  std::string reason;
};
struct ExtractTaskFailed {
  std::string text;
};
struct VersionJsonSerializeFailed {
  std::string text;
};
struct Cancelled {};
struct OtherFailure {
  std::string text;
};

class ManagedBinaryError : public std::exception {
 public:
  using Variant = std::variant<NotInstalled, GithubUnreachable, ChecksumMismatch, UntrustedDownloadUrl, ReleaseNotFound,
                               ReleaseAssetNotFound, ArchiveExtractFailed, BinaryNotExecutable, VersionParseFailed,
                               ChecksumLookupFailed, ExtractTaskFailed, VersionJsonSerializeFailed, error::IoError,
                               Cancelled, OtherFailure>;

  ManagedBinaryError(Variant v);  // NOLINT(google-explicit-constructor)
  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ManagedBinaryError(T&& v) : ManagedBinaryError(Variant(std::forward<T>(v))) {}  // NOLINT

  const Variant& variant() const { return v_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&v_);
  }
  // The display text.
  const char* what() const noexcept override { return display_.c_str(); }
  const std::string& message() const { return display_; }
  // The plain code: "binary_not_installed" for every missing tool.
  std::string_view kind_code() const;

 private:
  Variant v_;
  std::string display_;
};

// What the RPC dispatcher answers with: status, code and the display text.
struct ManagedBinaryRpcError {
  std::uint16_t status = 0;
  std::string code;
  std::string message;
};
// "trivy" and "cloudflared" (exactly) give their own not-installed codes.
ManagedBinaryRpcError managed_binary_rpc_error(const ManagedBinaryError& e);

}  // namespace tidewharf::core::managed_binary
