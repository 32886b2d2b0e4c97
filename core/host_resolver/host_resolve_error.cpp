/*
 * Builds the exception of host resolution and renders it in two forms. Each factory fixes three
 * things together: the kind, the payload alternative that belongs to it, and the display text that
 * what() returns. diagnostic() later switches on the kind and dereferences the matching payload
 * pointer without a check, so it depends on that pairing.
 */
#include "core/host_resolver/host_resolve_error.hpp"

#include <utility>

#include "core/error/diagnostic.hpp"
#include "json/describe.hpp"

namespace tidewharf::core::host_resolver {
namespace {

// Gives the enumerator's own spelling for diagnostics. The switch has no default, so a compiler
// that warns about unhandled enumerators can point out a new reason; the last return serves values
// outside the enumeration.
const char* unreachable_reason_variant(UnreachableReason reason) {
  switch (reason) {
    case UnreachableReason::ConnectionRefused: return "ConnectionRefused";
    case UnreachableReason::AuthenticationFailed: return "AuthenticationFailed";
    case UnreachableReason::TimedOut: return "TimedOut";
    case UnreachableReason::NetworkUnreachable: return "NetworkUnreachable";
    case UnreachableReason::Other: return "Other";
  }
  return "Other";
}

// Used by diagnostic() only; the display text takes managed_engine_kind_name instead, so one error
// reads EngineStopped(PodmanMachine) in one form and "engine stopped (podman-machine)" in the
// other.
const char* managed_engine_variant(ManagedEngineKind kind) {
  switch (kind) {
    case ManagedEngineKind::Colima: return "Colima";
    case ManagedEngineKind::PodmanMachine: return "PodmanMachine";
    case ManagedEngineKind::Wsl2: return "Wsl2";
  }
  return "Colima";
}

}  // namespace

HostResolveError::HostResolveError(Kind kind, Payload payload, std::string display)
    : kind_(kind), payload_(std::move(payload)), display_(std::move(display)) {}

HostResolveError HostResolveError::db(std::string text) {
  // Composed before the return because braced arguments are evaluated left to right: by the time
  // the third is reached, text has been moved into the payload. The other factories that move a
  // string keep the same order.
  std::string display = "db: " + text;
  return {Kind::Db, std::move(text), std::move(display)};
}

HostResolveError HostResolveError::docker(std::string text) {
  std::string display = "docker: " + text;
  return {Kind::Docker, std::move(text), std::move(display)};
}

HostResolveError HostResolveError::engine_stopped(ManagedEngineKind kind) {
  return {Kind::EngineStopped, kind,
          "engine stopped (" + std::string(managed_engine_kind_name(kind)) + ")"};
}

HostResolveError HostResolveError::host_key_mismatch(HostKeyMismatchInfo info) {
  std::string display = "ssh host key mismatch: expected " + info.expected_algorithm + " " +
                        info.expected_fingerprint + ", got " + info.actual_algorithm + " " +
                        info.actual_fingerprint;
  return {Kind::HostKeyMismatch, std::move(info), std::move(display)};
}

HostResolveError HostResolveError::unreachable(UnreachableReason reason, std::string detail) {
  // No prefix here, unlike db and docker: the detail is the entire what() text, and the reason
  // appears only in the payload and in diagnostic().
  std::string display = detail;
  return {Kind::Unreachable, UnreachableInfo{reason, std::move(detail)}, std::move(display)};
}

HostResolveError HostResolveError::other(std::string text) {
  std::string display = text;
  return {Kind::Other, std::move(text), std::move(display)};
}

std::string HostResolveError::diagnostic() const {
  using json::quoted_text;
  switch (kind_) {
    // text() is non-null here because the db factory stores a string. A new kind needs a factory
    // and a case in this switch that agree on the payload alternative.
    case Kind::Db: return error::diagnostic_tuple("Db", quoted_text(*text()));
    case Kind::Docker: return error::diagnostic_tuple("Docker", quoted_text(*text()));
    case Kind::EngineStopped: return error::diagnostic_tuple("EngineStopped", managed_engine_variant(*engine_kind()));
    case Kind::HostKeyMismatch: {
      const auto& k = *host_key();
      return error::diagnostic_struct("HostKeyMismatch",
                                      {{"expected_algorithm", quoted_text(k.expected_algorithm)},
                                       {"expected_fingerprint", quoted_text(k.expected_fingerprint)},
                                       {"actual_algorithm", quoted_text(k.actual_algorithm)},
                                       {"actual_fingerprint", quoted_text(k.actual_fingerprint)}});
    }
    case Kind::Unreachable: {
      const auto& u = *unreachable_info();
      return error::diagnostic_struct(
          "Unreachable", {{"reason", unreachable_reason_variant(u.reason)}, {"detail", quoted_text(u.detail)}});
    }
    case Kind::Other: return error::diagnostic_tuple("Other", quoted_text(*text()));
  }
  // Reached only for a kind outside the enumeration; display_ is set for every error, whereas a
  // payload pointer could be null.
  return error::diagnostic_tuple("Other", quoted_text(display_));
}

}  // namespace tidewharf::core::host_resolver
