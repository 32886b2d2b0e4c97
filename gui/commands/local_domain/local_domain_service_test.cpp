/*
 * Tests the service status and actions at three levels. A table checks which actions each state
 * allows, a scripted platform drives the coroutines through managed setups and failures, and the
 * last test calls the commands by name with a real port conflict. The scripted platform's fields
 * are changed between calls, so the steps inside a test depend on their order. Log lines are
 * compared as whole lists, which also shows that the successful steps warn about nothing.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gui/commands/local_domain/local_domain.hpp"
#include "gui/commands/local_domain/local_domain_test_support.hpp"
#include "gui/lifecycle/lifecycle_test_support.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace ld = core::local_domain;
using lifecycle::test_support::CapturedLog;
using local_domain_listener::ListenerErrorKind;
using Json = nlohmann::json;
using test_support::LocalDomainHarness;
using LdA = ld::LocalDomainServiceAction;
using LdD = ld::LocalDomainRuntimeDiagnostic;
using LdR = ld::LocalDomainRuntimeState;
using LdS = ld::LocalDomainSetupState;

// Must equal the module name given to the logger in the service code, since the expected lines
// contain it.
const char* const kLdServiceLogTarget = "tidewharf_lib::commands::local_domain";

TEST(LocalDomainServiceActions, FollowTheSetUpStateTheRuntimeAndTheRecords) {
  struct Case {
    LdS setup;
    LdR runtime;
    bool ready;
    std::optional<LdD> diagnostic;
    bool managed;
    std::vector<LdA> expected;
  };
  // Neighbouring rows often differ in one field to show what that field decides. The two Required
  // rows differ only in `managed`, which takes Setup away. AuthenticationFailed appears with and
  // without a managed service, giving Repair and Remove or just Retry. The lists are compared in
  // order, so swapping two actions fails the case.
  const std::vector<Case> cases = {
      {LdS::NotRequired, LdR::Idle, false, {}, false, {}},
      {LdS::NotRequired, LdR::Idle, true, {}, false, {LdA::Retry}},
      {LdS::NotRequired, LdR::PortConflict, true, LdD::AddressInUse, false, {LdA::Retry}},
      {LdS::NotRequired, LdR::RuntimeError, true, LdD::ListenerFailure, false, {LdA::Retry}},
      {LdS::NotRequired, LdR::Listening, true, {}, false, {}},
      {LdS::NotRequired, LdR::Starting, true, {}, false, {}},
      {LdS::NotRequired, LdR::TargetUnavailable, true, {}, false, {}},
      {LdS::Required, LdR::Idle, true, {}, true, {LdA::Setup}},
      {LdS::Required, LdR::Idle, true, {}, false, {}},
      {LdS::AwaitingApproval, LdR::Idle, true, {}, true, {LdA::ContinueSetup, LdA::Remove}},
      {LdS::Ready, LdR::Idle, true, LdD::AuthenticationFailed, true, {LdA::Repair, LdA::Remove}},
      {LdS::Ready, LdR::Idle, true, LdD::PlatformServiceOutdated, true, {LdA::Repair, LdA::Remove}},
      {LdS::Ready, LdR::Idle, true, {}, true, {LdA::Retry, LdA::Remove}},
      {LdS::Ready, LdR::Listening, true, {}, true, {LdA::Remove}},
      {LdS::Ready, LdR::Idle, true, LdD::AuthenticationFailed, false, {LdA::Retry}},
      {LdS::Outdated, LdR::Idle, true, {}, true, {LdA::Repair, LdA::Remove}},
      {LdS::Unavailable, LdR::Idle, true, {}, true, {LdA::Repair, LdA::Remove}},
      {LdS::Unavailable, LdR::Idle, true, {}, false, {}},
      {LdS::Unsupported, LdR::Idle, true, {}, true, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(local_domain_service_actions(c.setup, c.runtime, c.ready, c.diagnostic, c.managed), c.expected)
        << "case " << i;
  }
}

// A platform with a managed service whose answers the test sets; it records
// the action operations called.
class LdScriptedPlatform : public local_domain_listener::ListenerPlatform {
 public:
  std::uint16_t port() const override { return 8443; }
  // A set `setup_failure` wins over `setup`, so a test can break the reading without touching the
  // state stored beside it.
  local_domain_listener::SetupStateOrError setup_state() const override {
    if (setup_failure) return *setup_failure;
    return setup;
  }
  local_domain_listener::AcquireResult acquire_listeners() const override { return ListenerErrorKind::Unsupported; }
  std::optional<ListenerErrorKind> setup_service() const override { return record("setup"); }
  std::optional<ListenerErrorKind> continue_service_setup() const override { return record("continue"); }
  std::optional<ListenerErrorKind> repair_service() const override { return record("repair"); }
  std::optional<ListenerErrorKind> remove_service() const override { return record("remove"); }
  // With false here, Setup, ContinueSetup, Repair and Remove would not be offered, and a request
  // for one would be refused before it reached `record`.
  bool has_managed_service() const override { return true; }

  LdS setup = LdS::Required;
  std::optional<ListenerErrorKind> setup_failure;
  std::optional<ListenerErrorKind> action_failure;
  // Mutable because the interface declares the operations const, while the double has to note each
  // call.
  mutable std::vector<std::string> calls;

 private:
  // Notes the call before giving the scripted answer, so an operation that fails is listed as
  // well.
  std::optional<ListenerErrorKind> record(const char* name) const {
    calls.push_back(name);
    return action_failure;
  }
};

// Returns the code of the service failure that `op` throws. If it throws nothing, the test is
// marked as failed and the returned code is only a filler; other exceptions pass on to the test
// framework.
ld::LocalDomainServiceErrorCode ld_failure_code(const std::function<void()>& op) {
  try {
    op();
  } catch (const LocalDomainServiceFailure& e) {
    return e.code();
  }
  ADD_FAILURE() << "no failure";
  return ld::LocalDomainServiceErrorCode::RuntimeError;
}

TEST(LocalDomainServiceCommands, DriveAManagedPlatformAndMapItsFailures) {
  LocalDomainHarness h;
  auto& state = h.runtime.ctx.state;
  LdScriptedPlatform platform;
  ld::LocalDomainServiceStatus status = h.runtime.run(local_domain_service_status_on(platform, state));
  // Compared as parsed JSON, so the order of keys does not matter. The expected text has no
  // "diagnostic" key, because an unset diagnostic is left out.
  EXPECT_EQ(Json::parse(json::to_text(status)),
            Json::parse(R"({"setup":"required","runtime":"idle","actions":["setup"],"hasRecords":false,"port":8443})"));

  // The setup state is still Required, so Setup passes the check and the failure comes from the
  // platform call itself.
  platform.action_failure = ListenerErrorKind::AuthenticationFailed;
  CapturedLog log({kLdServiceLogTarget});
  EXPECT_EQ(ld_failure_code([&] { h.runtime.run(local_domain_service_action_on(platform, state, LdA::Setup)); }),
            ld::LocalDomainServiceErrorCode::AuthenticationFailed);
  platform.action_failure.reset();
  // ContinueSetup is allowed only while approval is awaited. Changing the state by hand stands in
  // for the progress a real setup would make.
  platform.setup = LdS::AwaitingApproval;
  status = h.runtime.run(local_domain_service_action_on(platform, state, LdA::ContinueSetup));
  // "setup" is in the list although that action failed: the platform was reached.
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"setup", "continue"}));
  platform.setup = LdS::Ready;
  status = h.runtime.run(local_domain_service_action_on(platform, state, LdA::Remove));
  EXPECT_EQ(platform.calls.back(), "remove");
  // The double does not change its state on removal, so the setup still reads Ready. This is the
  // case in which the service code must not start the proxy again.
  EXPECT_EQ(status.setup, LdS::Ready);

  // From here the setup state cannot be read, so a status request fails before any status is put
  // together.
  platform.setup_failure = ListenerErrorKind::AddressInUse;
  EXPECT_EQ(ld_failure_code([&] { h.runtime.run(local_domain_service_status_on(platform, state)); }),
            ld::LocalDomainServiceErrorCode::PortConflict);
  platform.setup_failure = ListenerErrorKind::ServiceOutdated;
  // The first reading already fails, so the request ends before the list of allowed actions is
  // consulted. The code is therefore the platform's and not ActionUnavailable, and the log says
  // "status before action".
  EXPECT_EQ(ld_failure_code([&] { h.runtime.run(local_domain_service_action_on(platform, state, LdA::Repair)); }),
            ld::LocalDomainServiceErrorCode::PlatformServiceOutdated);
  const std::string w = "warning|" + std::string(kLdServiceLogTarget) + "|";
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             w + "Local Domain service action failed: " +
                                 std::string(local_domain_listener::listener_error_text(
                                     ListenerErrorKind::AuthenticationFailed)),
                             w + "Local Domain service status failed: Local Domain listener port is already in use",
                             w + "Local Domain service status before action failed: " +
                                 std::string(local_domain_listener::listener_error_text(
                                     ListenerErrorKind::ServiceOutdated)),
                         }));
}

// Listens on 127.0.0.1:`port` until dropped.
class LdHeldTcpPort {
 public:
  explicit LdHeldTcpPort(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    // Listening matters as well as binding: on Linux, a second bind to the port is then refused
    // even if that socket sets SO_REUSEADDR.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0) {
      ADD_FAILURE() << "cannot hold port " << port;
    }
  }
  ~LdHeldTcpPort() { release(); }
  // May be called early and again by the destructor. Resetting the descriptor stops the second
  // call from closing a number that the process has since reused.
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Walks one ready record from a port conflict to a listening proxy, using the commands by name.
// The setup reads notRequired throughout, so Retry is the only action that can be offered.
TEST(LocalDomainServiceCommands, OnLinuxRetryIsTheOnlyActionAndStartsTheProxyAgain) {
  LocalDomainHarness h;
  const Json idle = {{"setup", "notRequired"}, {"runtime", "idle"}, {"actions", Json::array()},
                     {"hasRecords", false}, {"port", h.proxy_port}};
  EXPECT_EQ(h.resolved("local_domain_service_get_status"), idle);

  // The row is written as ready from the start, so there is nothing to migrate and
  // has_ready_records can become true once the registry is filled.
  h.db().exec("INSERT INTO local_domains (id, host_id, container_name, domain, target_port, created_at, "
              "container_port, protocol, target_state) VALUES ('r', 'LOCALHOST', 'web', 'r.tidewharf.localhost', 1, "
              "'2024-01-01T00:00:00+00:00', 80, 'tcp', 'ready')");
  // The port has to be taken before the start-up runs; otherwise the proxy would get it and no
  // conflict would arise.
  LdHeldTcpPort held(h.proxy_port);
  // No engine answers: the start-up only warns, then fills the registry.
  h.use_socket((h.data.path() / "no-engine.sock").string());
  h.runtime.run(local_domains_startup(h.runtime.ctx.app, h.runtime.ctx.state));
  const Json conflict = {{"setup", "notRequired"}, {"runtime", "portConflict"}, {"actions", {"retry"}},
                         {"hasRecords", true},     {"port", h.proxy_port},       {"diagnostic", "addressInUse"}};
  EXPECT_EQ(h.resolved("local_domain_service_get_status"), conflict);
  // The port is still held, so the retry fails to listen, yet the command resolves and reports the
  // conflict in its status.
  EXPECT_EQ(h.resolved("local_domain_service_perform_action", {{"action", "retry"}}), conflict);

  held.release();
  const Json listening = {{"setup", "notRequired"}, {"runtime", "listening"}, {"actions", Json::array()},
                          {"hasRecords", true},     {"port", h.proxy_port}};
  // With the port free the same action succeeds. Retry then disappears from the list, because a
  // listening proxy has nothing to retry.
  EXPECT_EQ(h.resolved("local_domain_service_perform_action", {{"action", "retry"}}), listening);

  CapturedLog log({kLdServiceLogTarget});
  // Both requests are stopped by the check on allowed actions: Retry because the proxy is
  // listening, Setup because no setup is required.
  EXPECT_EQ(h.refused("local_domain_service_perform_action", {{"action", "retry"}}),
            Json({{"code", "actionUnavailable"}}));
  EXPECT_EQ(h.refused("local_domain_service_perform_action", {{"action", "setup"}}),
            Json({{"code", "actionUnavailable"}}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "warning|" + std::string(kLdServiceLogTarget) +
                                 "|Local Domain service action Retry is unavailable for the current state",
                             "warning|" + std::string(kLdServiceLogTarget) +
                                 "|Local Domain service action Setup is unavailable for the current state"}));
  // Action names are case-sensitive. This one fails while the argument is read, so the reply is a
  // message about `action` and not an actionUnavailable code.
  const testing::CommandAnswer capital = h.call("local_domain_service_perform_action", {{"action", "Retry"}});
  EXPECT_FALSE(capital.resolved);
  EXPECT_NE(capital.text.find("invalid args `action`"), std::string::npos) << capital.text;
  EXPECT_EQ(h.resolved("local_domain_service_get_status"), listening) << "nothing was stopped";
}

}  // namespace
}  // namespace tidewharf::gui::commands
