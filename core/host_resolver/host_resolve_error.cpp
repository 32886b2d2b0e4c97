#include "core/host_resolver/host_resolve_error.hpp"

#include <utility>

namespace tidewharf::core::host_resolver {

HostResolveError::HostResolveError(Kind kind, Payload payload, std::string display)
    : kind_(kind), payload_(std::move(payload)), display_(std::move(display)) {}

HostResolveError HostResolveError::db(std::string text) {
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
  std::string display = detail;
  return {Kind::Unreachable, UnreachableInfo{reason, std::move(detail)}, std::move(display)};
}

HostResolveError HostResolveError::other(std::string text) {
  std::string display = text;
  return {Kind::Other, std::move(text), std::move(display)};
}

}  // namespace tidewharf::core::host_resolver
