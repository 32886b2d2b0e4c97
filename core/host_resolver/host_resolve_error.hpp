#pragma once

#include <exception>
#include <string>
#include <variant>

#include "core/host_resolver/unreachable_reason.hpp"

namespace tidewharf::core::host_resolver {

// The failure of host resolution and of the lookups it calls. Each variant
// keeps its cause apart so callers act on the kind, never on the text.
class HostResolveError : public std::exception {
 public:
  enum class Kind { Db, Docker, EngineStopped, HostKeyMismatch, Unreachable, Other };

  struct HostKeyMismatchInfo {
    std::string expected_algorithm;
    std::string expected_fingerprint;
    std::string actual_algorithm;
    std::string actual_fingerprint;
  };
  struct UnreachableInfo {
    UnreachableReason reason;
    std::string detail;
  };

  static HostResolveError db(std::string text);
  static HostResolveError docker(std::string text);
  static HostResolveError engine_stopped(ManagedEngineKind kind);
  static HostResolveError host_key_mismatch(HostKeyMismatchInfo info);
  static HostResolveError unreachable(UnreachableReason reason, std::string detail);
  static HostResolveError other(std::string text);

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return display_.c_str(); }
  // The variant and what it carries, e.g. Db("locked") or
  // Unreachable { reason: TimedOut, detail: "..." }.
  std::string diagnostic() const;

  // The text of Db, Docker and Other.
  const std::string* text() const { return std::get_if<std::string>(&payload_); }
  const ManagedEngineKind* engine_kind() const { return std::get_if<ManagedEngineKind>(&payload_); }
  const HostKeyMismatchInfo* host_key() const { return std::get_if<HostKeyMismatchInfo>(&payload_); }
  const UnreachableInfo* unreachable_info() const { return std::get_if<UnreachableInfo>(&payload_); }

 private:
  using Payload = std::variant<std::string, ManagedEngineKind, HostKeyMismatchInfo, UnreachableInfo>;
  HostResolveError(Kind kind, Payload payload, std::string display);

  Kind kind_;
  Payload payload_;
  std::string display_;
};

}  // namespace tidewharf::core::host_resolver
