#include "core/host_resolver/unreachable_reason.hpp"

#include <array>
#include <utility>

namespace tidewharf::core::host_resolver {
namespace {

constexpr std::array<std::pair<UnreachableReason, std::string_view>, 5> kReasons{{
    {UnreachableReason::ConnectionRefused, "connection-refused"},
    {UnreachableReason::AuthenticationFailed, "authentication-failed"},
    {UnreachableReason::TimedOut, "timed-out"},
    {UnreachableReason::NetworkUnreachable, "network-unreachable"},
    {UnreachableReason::Other, "other"},
}};

}  // namespace

std::string_view unreachable_reason_name(UnreachableReason reason) {
  for (const auto& [r, name] : kReasons) {
    if (r == reason) return name;
  }
  return "other";
}

std::optional<UnreachableReason> parse_unreachable_reason(std::string_view name) {
  for (const auto& [r, n] : kReasons) {
    if (n == name) return r;
  }
  return std::nullopt;
}

std::string_view managed_engine_kind_name(ManagedEngineKind kind) {
  switch (kind) {
    case ManagedEngineKind::Colima:
      return "colima";
    case ManagedEngineKind::PodmanMachine:
      return "podman-machine";
    case ManagedEngineKind::Wsl2:
      break;
  }
  return "wsl2";
}

}  // namespace tidewharf::core::host_resolver
