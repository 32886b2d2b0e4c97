/*
 * Turns each failure alternative into its display text, its plain code and its RPC answer. The
 * text is built once, when the error is constructed, while code and status are looked up in a
 * table by the variant's index. A new alternative therefore needs a lambda in display_of and a
 * table row at the same position.
 */
#include "core/managed_binary/error.hpp"

#include <utility>

namespace tidewharf::core::managed_binary {
namespace {

// Merges several lambdas into one callable, with overload resolution picking the one for the held
// type.
template <class... F>
struct Visitor : F... {
  using F::operator()...;
};
// Lets the compiler deduce the lambda types, which cannot be written out.
template <class... F>
Visitor(F...) -> Visitor<F...>;

// std::visit requires a result for every alternative, so one without a matching lambda does not
// compile.
std::string display_of(const ManagedBinaryError::Variant& v) {
  return std::visit(
      Visitor{
          [](const NotInstalled& e) { return e.name + " is not installed"; },
          [](const GithubUnreachable& e) { return "network unreachable while talking to GitHub: " + e.text; },
          [](const ChecksumMismatch& e) {
            return "checksum mismatch for " + e.file + ": expected " + e.expected + ", got " + e.actual;
          },
          [](const UntrustedDownloadUrl& e) {
            return "download URL is not in the trusted origin allowlist: " + e.url;
          },
          [](const ReleaseNotFound& e) { return "github release " + e.tag + " not found for " + e.repo; },
          [](const ReleaseAssetNotFound& e) {
            return "no release asset matched " + e.asset + " for " + e.repo + "@" + e.tag;
          },
          [](const ArchiveExtractFailed& e) {
            return "failed to extract archive " + e.archive.string() + ": " + e.text;
          },
          [](const BinaryNotExecutable& e) { return "installed binary at " + e.path.string() + " is not executable"; },
          [](const VersionParseFailed& e) { return e.message(); },
          [](const ChecksumLookupFailed& e) { return "checksum for " + e.file + " not available: " + e.reason; },
          [](const ExtractTaskFailed& e) { return "extract task failed: " + e.text; },
          [](const VersionJsonSerializeFailed& e) { return "failed to serialize version.json: " + e.text; },
          [](const error::IoError& e) { return e.message; },
          [](const Cancelled&) { return std::string("operation cancelled"); },
          [](const OtherFailure& e) { return e.text; },
      },
      v);
}

// Two alternatives, IoError and OtherFailure, share the code "io_error"; code and status alone
// cannot tell them apart.
struct CodeAndStatus {
  std::string_view code;
  std::uint16_t status;
};

// Indexed by the variant's alternatives, in order.
constexpr CodeAndStatus kCodes[] = {
    {"binary_not_installed", 412},
    {"github_unreachable", 502},
    {"checksum_mismatch", 502},
    {"untrusted_download_url", 502},
    {"release_not_found", 404},
    {"release_asset_not_found", 404},
    {"archive_extract_failed", 500},
    {"binary_not_executable", 500},
    {"version_parse_failed", 500},
    {"checksum_lookup_failed", 502},
    {"extract_task_failed", 500},
    {"version_json_serialize_failed", 500},
    {"io_error", 500},
    {"cancelled", 499},
    {"io_error", 500},
};
// Compares the counts only. Two swapped rows would still compile and give both failures the wrong
// code and status.
static_assert(std::size(kCodes) == std::variant_size_v<ManagedBinaryError::Variant>);

}  // namespace

// The text is made from v_, not from the moved-from parameter; this relies on v_ being declared
// before display_.
ManagedBinaryError::ManagedBinaryError(Variant v) : v_(std::move(v)), display_(display_of(v_)) {}

std::string_view ManagedBinaryError::kind_code() const { return kCodes[v_.index()].code; }

ManagedBinaryRpcError managed_binary_rpc_error(const ManagedBinaryError& e) {
  ManagedBinaryRpcError out{kCodes[e.variant().index()].status, std::string(e.kind_code()), e.message()};
  // Only the RPC code becomes specific to the tool. Status 412, the message and kind_code stay the
  // same, so "helm" is answered with "binary_not_installed".
  if (const auto* missing = e.get_if<NotInstalled>()) {
    if (missing->name == "trivy" || missing->name == "cloudflared") out.code = missing->name + "_not_installed";
  }
  return out;
}

}  // namespace tidewharf::core::managed_binary
