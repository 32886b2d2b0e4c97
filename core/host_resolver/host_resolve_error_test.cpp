/*
 * Checks the error factories against three outputs at once: the kind, the text of what() and the
 * diagnostic form. The table spells the expected strings out in full, so a changed word or
 * separator fails here. A second test reads the reason of an unreachable host from its payload and
 * takes the reason names through a round trip.
 */
#include "core/host_resolver/host_resolve_error.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::host_resolver {
namespace {

TEST(HostResolveError, TextAndDiagnosticOfEveryVariant) {
  using K = HostResolveError::Kind;
  // Each engine kind has its own row because its two spellings differ. The last row pins escaping:
  // what() returns the quotes and the line break raw, while the diagnostic shows them as backslash
  // sequences.
  struct Case {
    HostResolveError error;
    K kind;
    std::string text;
    std::string diagnostic;
  } cases[] = {
      {HostResolveError::db("remote host h1 not found or missing credentials"), K::Db,
       "db: remote host h1 not found or missing credentials", R"(Db("remote host h1 not found or missing credentials"))"},
      {HostResolveError::docker("connection refused"), K::Docker, "docker: connection refused", R"(Docker("connection refused"))"},
      {HostResolveError::engine_stopped(ManagedEngineKind::Colima), K::EngineStopped, "engine stopped (colima)", "EngineStopped(Colima)"},
      {HostResolveError::engine_stopped(ManagedEngineKind::PodmanMachine), K::EngineStopped,
       "engine stopped (podman-machine)", "EngineStopped(PodmanMachine)"},
      {HostResolveError::engine_stopped(ManagedEngineKind::Wsl2), K::EngineStopped, "engine stopped (wsl2)", "EngineStopped(Wsl2)"},
      {HostResolveError::host_key_mismatch({"ssh-ed25519", "SHA256:aaa", "ssh-rsa", "SHA256:bbb"}),
       K::HostKeyMismatch, "ssh host key mismatch: expected ssh-ed25519 SHA256:aaa, got ssh-rsa SHA256:bbb",
       R"(HostKeyMismatch { expected_algorithm: "ssh-ed25519", expected_fingerprint: "SHA256:aaa", )"
       R"(actual_algorithm: "ssh-rsa", actual_fingerprint: "SHA256:bbb" })"},
      {HostResolveError::unreachable(UnreachableReason::TimedOut, "connect timeout"), K::Unreachable,
       "connect timeout", R"(Unreachable { reason: TimedOut, detail: "connect timeout" })"},
      {HostResolveError::other("app handle unavailable"), K::Other, "app handle unavailable", R"(Other("app handle unavailable"))"},
      {HostResolveError::other("say \"hi\"\n"), K::Other, "say \"hi\"\n", R"(Other("say \"hi\"\n"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(std::string(c.error.what()), c.text);
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
  }
}

TEST(HostResolveError, UnreachableKeepsItsReasonApartFromTheText) {
  const auto e = HostResolveError::unreachable(UnreachableReason::ConnectionRefused, "refused");
  // The lines below dereference this pointer, which is null when the payload holds another
  // alternative, so the test must stop here.
  ASSERT_NE(e.unreachable_info(), nullptr);
  EXPECT_EQ(e.unreachable_info()->reason, UnreachableReason::ConnectionRefused);
  EXPECT_EQ(unreachable_reason_name(e.unreachable_info()->reason), "connection-refused");
  // Naming and parsing are separate functions, so each listed reason must come back from its own
  // name. The list is kept by hand: a reason added to the enumeration has to be added here too.
  for (auto r : {UnreachableReason::ConnectionRefused, UnreachableReason::AuthenticationFailed,
                 UnreachableReason::TimedOut, UnreachableReason::NetworkUnreachable, UnreachableReason::Other}) {
    EXPECT_EQ(parse_unreachable_reason(unreachable_reason_name(r)), r);
  }
  // An unfamiliar word yields an empty optional and does not fall back to Other.
  EXPECT_EQ(parse_unreachable_reason("timeout"), std::nullopt);
}

}  // namespace
}  // namespace tidewharf::core::host_resolver
