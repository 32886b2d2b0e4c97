/*
 * Pins the wording of alert failures with one table row per kind. Each row holds an error made by
 * its factory and the kind, display text and diagnostic expected from it, so a new kind should get
 * a row here as well.
 */
#include "core/alerts/alert_error.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::alerts {
namespace {

using host_resolver::HostResolveError;
using host_resolver::UnreachableReason;

TEST(AlertError, TextAndDiagnosticOfEveryVariant) {
  using K = AlertError::Kind;
  struct Case {
    // Held as a finished AlertError, so the factory's pairing of kind and payload is under test
    // along with the texts.
    AlertError error;
    K kind;
    std::string text;
    // The last row shows how this differs from the display text: quotes and the tab come out as
    // escape sequences here, while what() keeps the raw characters.
    std::string diagnostic;
  } cases[] = {
      {AlertError::db({5, 5, "database is locked"}), K::Db, "alert sqlite: database is locked",
       R"(Db(SqliteError { code: 5, extended_code: 5, message: "database is locked" }))"},
      {AlertError::json("expected value at line 1 column 1"), K::Json, "alert json: expected value at line 1 column 1",
       R"(Json("expected value at line 1 column 1"))"},
      {AlertError::validation("cooldown must be positive"), K::Validation, "alert validation: cooldown must be positive",
       R"(Validation("cooldown must be positive"))"},
      {AlertError::not_found("r9"), K::NotFound, "alert rule r9 not found", R"(NotFound("r9"))"},
      {AlertError::builtin_protected("builtin-exit"), K::BuiltinProtected,
       "alert rule builtin-exit is built-in and cannot be modified", R"(BuiltinProtected("builtin-exit"))"},
      {AlertError::host_resolve("h1", HostResolveError::unreachable(UnreachableReason::ConnectionRefused, "refused")),
       K::HostResolve, "alert host resolve h1: refused",
       R"(HostResolve { host_id: "h1", source: Unreachable { reason: ConnectionRefused, detail: "refused" } })"},
      {AlertError::docker_events("LOCALHOST", engine::EngineError::api(500, "boom")), K::DockerEvents,
       std::string("alert docker events LOCALHOST: ") + engine::EngineError::api(500, "boom").what(),
       std::string(R"(DockerEvents { host_id: "LOCALHOST", source: ")") + engine::EngineError::api(500, "boom").what() +
           "\" }"},
      {AlertError::other("channel \"x\"\tgone"), K::Other, "alert error: channel \"x\"\tgone",
       R"(Other("channel \"x\"\tgone"))"},
  };
  for (const auto& c : cases) {
    // The expected text labels a failure, since the loop would not otherwise say which row broke.
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(std::string(c.error.what()), c.text);
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
  }
}

}  // namespace
}  // namespace tidewharf::core::alerts
