/*
 * Runs the Local Domain rules, their error messages and the JSON form of the records against
 * inputs with exact expected text. In the rule tests a case either must pass or must throw
 * LocalDomainError with the listed message. The record tests build a value, serialize it through
 * json::to_text and compare the whole string, so key order, omitted keys and time format are
 * pinned together. The tests share no mutable state and can run in any order.
 */
#include "core/local_domain/rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/local_domain/error.hpp"
#include "core/local_domain/records.hpp"
#include "json/record.hpp"

namespace tidewharf::core::local_domain {
namespace {

struct LabelCase {
  std::string label;
  std::optional<std::string> full;  // none: refused with `reason`
  std::string reason;
};

TEST(LocalDomainRules, SubdomainLabels) {
  const std::string sixty_three(63, 'a');
  // In UTF-8 "é" is two bytes, so 62 letters and that one character make 64 bytes and break the
  // length rule, though they are only 63 characters.
  const LabelCase cases[] = {
      {" App-1 ", "app-1.tidewharf.localhost", ""},
      {"\u00a0web\u3000", "web.tidewharf.localhost", ""},  // Unicode white space trimmed
      {sixty_three, sixty_three + ".tidewharf.localhost", ""},
      {"a--b", "a--b.tidewharf.localhost", ""},
      {"7", "7.tidewharf.localhost", ""},
      {"   ", std::nullopt, "it must not be empty"},
      {"", std::nullopt, "it must not be empty"},
      {std::string(64, 'a'), std::nullopt, "it must be at most 63 characters"},
      {std::string(63, 'a') + "_", std::nullopt, "it must be at most 63 characters"},  // length first
      {std::string(62, 'a') + "\u00e9", std::nullopt, "it must be at most 63 characters"},  // bytes counted
      {"caf\u00e9", std::nullopt, "it may only contain letters, digits and hyphens"},
      {"a.b", std::nullopt, "it may only contain letters, digits and hyphens"},
      {"a_b", std::nullopt, "it may only contain letters, digits and hyphens"},
      {"a b", std::nullopt, "it may only contain letters, digits and hyphens"},
      {"-app", std::nullopt, "it must not start or end with a hyphen"},
      {"app-", std::nullopt, "it must not start or end with a hyphen"},
  };
  for (const LabelCase& c : cases) {
    // Adds the label to failure output, since the cases share the same assertion lines.
    SCOPED_TRACE(c.label);
    if (c.full) {
      EXPECT_EQ(validate_subdomain_label(c.label), *c.full);
      continue;
    }
    try {
      validate_subdomain_label(c.label);
      // Reached only if nothing was thrown. ADD_FAILURE records the failure without leaving the
      // test, so the later cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const LocalDomainError& e) {
      EXPECT_EQ(e.kind(), LocalDomainError::Kind::InvalidSubdomain);
      EXPECT_EQ(e.detail(), c.label);  // as received, untrimmed
      EXPECT_EQ(e.what(), "\"" + c.label + "\" is not a valid subdomain: " + c.reason);
    }
  }
}

TEST(LocalDomainRules, TargetPortBeforeProtocol) {
  struct Case {
    std::uint16_t port;
    std::string protocol;
    std::optional<std::string> message;
  };
  // Port 0 with "udp" breaks both rules, and its expected message is the port's, which pins the
  // port check before the protocol check. The three spellings of tcp pass because the protocol is
  // lowercased before it is compared.
  const Case cases[] = {
      {80, "tcp", std::nullopt},
      {80, "TCP", std::nullopt},
      {65535, "Tcp", std::nullopt},
      {0, "udp", "target port must be between 1 and 65535"},
      {80, "udp", "Local Domain protocol must be tcp"},
      {80, "", "Local Domain protocol must be tcp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol + " " + std::to_string(c.port));
    if (!c.message) {
      EXPECT_NO_THROW(validate_target(c.port, c.protocol));
      continue;
    }
    try {
      validate_target(c.port, c.protocol);
      ADD_FAILURE() << "accepted";
    } catch (const LocalDomainError& e) {
      // The right side is a std::string, so this compares the text and not two pointers.
      EXPECT_EQ(e.what(), *c.message);
    }
  }
}

TEST(LocalDomainRules, ErrorMessages) {
  EXPECT_STREQ(LocalDomainError::domain_taken("a.tidewharf.localhost").what(),
               "a.tidewharf.localhost is already taken by another Local Domain");
  EXPECT_STREQ(LocalDomainError::database("create local domain: disk I/O error").what(),
               "database: create local domain: disk I/O error");
}

// 2024-05-01 08:30:00 UTC plus the given part of a second, so 250 milliseconds gives 08:30:00.250.
db::UtcTime at_offset(std::chrono::nanoseconds since_second) {
  return db::UtcTime(std::chrono::sys_days(std::chrono::year(2024) / 5 / 1) + std::chrono::hours(8) +
                     std::chrono::minutes(30)) +
         since_second;
}

TEST(LocalDomainRecords, WireFormOfEachTargetState) {
  using std::chrono::nanoseconds;
  struct Case {
    LocalDomainTargetState target;
    nanoseconds fraction;
    std::string json;
  };
  // Ready is the one state here that writes containerPort and protocol; LegacyPending and
  // NeedsReselection both appear as needsReselection without them. The fraction is left out when
  // zero, and otherwise has three digits for 250 milliseconds and six for 1 microsecond.
  const Case cases[] = {
      {Ready{8080}, nanoseconds(0),
       R"({"id":"i","hostId":"LOCALHOST","containerName":"web","domain":"web.tidewharf.localhost",)"
       R"("containerPort":8080,"protocol":"tcp","targetState":"ready","createdAt":"2024-05-01T08:30:00+00:00"})"},
      {LegacyPending{}, std::chrono::milliseconds(250),
       R"({"id":"i","hostId":"LOCALHOST","containerName":"web","domain":"web.tidewharf.localhost",)"
       R"("targetState":"needsReselection","createdAt":"2024-05-01T08:30:00.250+00:00"})"},
      {NeedsReselection{}, std::chrono::microseconds(1),
       R"({"id":"i","hostId":"LOCALHOST","containerName":"web","domain":"web.tidewharf.localhost",)"
       R"("targetState":"needsReselection","createdAt":"2024-05-01T08:30:00.000001+00:00"})"},
  };
  for (const Case& c : cases) {
    const LocalDomain d{"i", "LOCALHOST", "web", "web.tidewharf.localhost", c.target, at_offset(c.fraction)};
    EXPECT_EQ(json::to_text(to_local_domain_record(d)), c.json);
  }
}

TEST(LocalDomainRecords, ServiceStatusAndActions) {
  LocalDomainServiceStatus status{LocalDomainSetupState::NotRequired,
                                  LocalDomainRuntimeState::PortConflict,
                                  {LocalDomainServiceAction::Retry},
                                  true,
                                  80,
                                  std::nullopt};
  // With no diagnostic set the key is missing altogether, not written as null; the same status is
  // then reused with one set.
  EXPECT_EQ(json::to_text(status),
            R"({"setup":"notRequired","runtime":"portConflict","actions":["retry"],"hasRecords":true,"port":80})");
  status.diagnostic = LocalDomainRuntimeDiagnostic::AccessDeniedOrExcludedPort;
  EXPECT_EQ(json::to_text(status), R"({"setup":"notRequired","runtime":"portConflict","actions":["retry"],)"
                                   R"("hasRecords":true,"port":80,"diagnostic":"accessDeniedOrExcludedPort"})");
  EXPECT_EQ(json::to_text(LocalDomainServiceError{LocalDomainServiceErrorCode::ActionUnavailable}),
            R"({"code":"actionUnavailable"})");
  EXPECT_EQ(json::read_text<LocalDomainServiceAction>(R"("continueSetup")"), LocalDomainServiceAction::ContinueSetup);
  try {
    json::read_text<LocalDomainServiceAction>(R"("Setup")");
    ADD_FAILURE() << "accepted Setup";
  } catch (const std::exception& e) {
    const std::string text = e.what();
    for (const char* accepted : {"setup", "continueSetup", "retry", "repair", "remove"}) {
      // The search is case-sensitive, so "setup" is not satisfied by the "Setup" inside
      // "continueSetup" or by an echo of the refused input; the message has to list that word
      // itself.
      EXPECT_NE(text.find(accepted), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace tidewharf::core::local_domain
