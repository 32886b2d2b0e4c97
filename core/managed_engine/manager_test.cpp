/*
 * Exercises the status probe of the Colima and Podman machine engines, the refresh that merges it
 * with the stored record, and the begin, finish and complete steps of an operation. A
 * MachineFixture supplies a home folder and scripted tool answers, and the manager built from it
 * turns them into a status, compared as JSON text or field by field. Answers must be scripted
 * before the probe that reads them. Sockets are tested by a fixed answer, by a live test engine or
 * by a probe that throws.
 */
#include "core/managed_engine/manager.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <system_error>

#include "core/managed_engine/machine_test_support.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::managed_engine {
namespace {

using Engine = ManagedEngine;

// Expected lastError when the colima tool cannot be found. ToolMissing splices it into JSON text
// without escaping, so it must hold no quote, backslash or line break.
const std::string kColimaNotFound =
    "colima CLI not found on PATH or in known install locations (/usr/local/bin, /opt/homebrew/bin, "
    "/opt/podman/bin, ~/.docker/bin)";

// The status JSON with the fixture's default socket in place of "SOCK".
std::string expected_status(const MachineFixture& f, Engine engine, std::string text) {
  // Replaces the first match alone; a text without SOCK, such as the case where Colima itself
  // reports /run/colima.sock, comes back unchanged.
  const auto at = text.find("SOCK");
  if (at != std::string::npos) text.replace(at, 4, f.default_socket(engine));
  return text;
}

// Checks the status, the exact order of tool commands and the socket paths tested. The list
// command is expected in the cases where the status command gave no usable answer.
TEST(MachineEngineProbe, ColimaStates) {
  struct Case {
    const char* name;
    std::function<void(const MachineFixture&)> script;
    bool live;
    std::string status;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"running with its own socket",
       [](const MachineFixture& f) {
         // 0.8.0 counts as below the version floor while 0.8.1 in later cases does not, so the two
         // pin the floor's edge.
         f.colima_version("0.8.0");
         f.say("colima status --json default",
               R"({"docker_socket":"unix:///run/colima.sock","cpu":2,"memory":2147483648,"disk":64424509440})");
       },
       true,
       R"({"engine":"colima","state":"running","cliInstalled":true,"cliVersion":"0.8.0","belowVersionFloor":true,)"
       R"("vmExists":true,"otherProfilesExist":false,"cpus":2,"memoryBytes":2147483648,"diskBytes":64424509440,)"
       R"("socketPath":"/run/colima.sock","pendingResources":null,"lastError":null})",
       {"colima version", "colima status --json default"}},
      {"running, socket silent",
       [](const MachineFixture& f) {
         // Versions compare by number, part by part: 0.10.0 is above 0.8.1, though as text it
         // would sort below it.
         f.colima_version("0.10.0");
         // The VM's details come from the list here, without a socket, so the status falls back to
         // the default path. That socket does not answer, which turns running into degraded.
         f.colima_listed("Running");
       },
       false,
       R"({"engine":"colima","state":"degraded","cliInstalled":true,"cliVersion":"0.10.0","belowVersionFloor":false,)"
       R"("vmExists":true,"otherProfilesExist":false,"cpus":2,"memoryBytes":null,"diskBytes":null,)"
       R"("socketPath":"SOCK","pendingResources":null,"lastError":null})",
       {"colima version", "colima status --json default", "colima list --json"}},
      {"starting: no socket check",
       [](const MachineFixture& f) {
         f.colima_version();
         f.colima_listed("Starting");
       },
       true,
       R"({"engine":"colima","state":"starting","cliInstalled":true,"cliVersion":"0.8.1","belowVersionFloor":false,)"
       R"("vmExists":true,"otherProfilesExist":false,"cpus":2,"memoryBytes":null,"diskBytes":null,)"
       R"("socketPath":"SOCK","pendingResources":null,"lastError":null})",
       {"colima version", "colima status --json default", "colima list --json"}},
      {"only another profile",
       [](const MachineFixture& f) {
         // A version command that fails still shows that the tool is installed: cliVersion is
         // null, and an unknown version is not reported as below the floor.
         f.say("colima version", "no version here\n", 1);
         f.say("colima status --json default", "{not json");
         // One JSON object per line. The blank line and the entry without a name cause no error,
         // and the nameless entry is not mistaken for the default profile: vmExists stays false
         // while otherProfilesExist is true.
         f.say("colima list --json", "{\"name\":\"work\",\"status\":\"Running\"}\n\n{\"status\":\"Running\"}\n");
       },
       true,
       R"({"engine":"colima","state":"idle","cliInstalled":true,"cliVersion":null,"belowVersionFloor":false,)"
       R"("vmExists":false,"otherProfilesExist":true,"cpus":null,"memoryBytes":null,"diskBytes":null,)"
       R"("socketPath":"SOCK","pendingResources":null,"lastError":null})",
       {"colima version", "colima status --json default", "colima list --json"}},
      {"list fails",
       [](const MachineFixture& f) {
         f.colima_version();
         f.say("colima status --json default", "", 1);
         // With both commands failing, the list's standard error becomes lastError, its inner line
         // break kept and the final one trimmed.
         f.say("colima list --json", "", 1, "x\nFATA[0000] error listing\n");
       },
       true,
       R"({"engine":"colima","state":"idle","cliInstalled":true,"cliVersion":"0.8.1","belowVersionFloor":false,)"
       R"("vmExists":false,"otherProfilesExist":false,"cpus":null,"memoryBytes":null,"diskBytes":null,)"
       R"("socketPath":"SOCK","pendingResources":null,"lastError":"x\nFATA[0000] error listing"})",
       {"colima version", "colima status --json default", "colima list --json"}},
  };
  for (const Case& c : cases) {
    MachineFixture f;
    c.script(f);
    auto prober = std::make_shared<FixedSocketProbe>(c.live);
    auto manager = f.manager(Engine::Colima, false, prober);
    const ManagedEngineStatus status = testing::run_async(probe_managed_engine_vm(*manager));
    EXPECT_EQ(status_text(status), expected_status(f, Engine::Colima, c.status)) << c.name;
    EXPECT_EQ(f.tools.calls(), c.calls) << c.name;
    // Running and degraded are the two results of a socket test, so for them one question is
    // expected, about the very path the status reports. Other states must leave the list empty.
    const bool probed_socket = status.state == ManagedEngineState::Running ||
                               status.state == ManagedEngineState::Degraded;
    EXPECT_EQ(prober->asked(), probed_socket ? std::vector<std::string>{status.socket_path}
                                             : std::vector<std::string>{})
        << c.name;
  }
}

// The second argument makes the tool impossible to find, and then not even the version command
// runs. Refresh stands in for the bare probe so that the published status can be compared with the
// returned one.
TEST(MachineEngineProbe, ToolMissing) {
  MachineFixture f;
  auto manager = f.manager(Engine::Colima, true);
  const ManagedEngineStatus status = testing::run_async(refresh_managed_engine_status(*manager));
  EXPECT_EQ(status_text(status),
            expected_status(f, Engine::Colima,
                            R"({"engine":"colima","state":"idle","cliInstalled":false,"cliVersion":null,)"
                            R"("belowVersionFloor":false,"vmExists":false,"otherProfilesExist":false,"cpus":null,)"
                            R"("memoryBytes":null,"diskBytes":null,"socketPath":"SOCK","pendingResources":null,)"
                            R"("lastError":")" + kColimaNotFound + R"("})"));
  EXPECT_TRUE(f.tools.calls().empty());
  EXPECT_EQ(manager->status_channel().current(), status);
}

// For Podman, machine inspect answers first and machine list is consulted when inspect fails. The
// cases fix which of the two decides vmExists and whose error text survives.
TEST(MachineEngineProbe, PodmanStates) {
  struct Case {
    const char* name;
    std::function<void(const MachineFixture&)> script;
    std::string status;
  };
  const Case cases[] = {
      {"no machines",
       [](const MachineFixture& f) {
         f.podman_version("4.9.4");
         f.say("podman machine inspect podman-machine-default", "[]\n");
       },
       R"({"engine":"podman-machine","state":"idle","cliInstalled":true,"cliVersion":"4.9.4",)"
       R"("belowVersionFloor":true,"vmExists":false,"otherProfilesExist":false,"cpus":null,"memoryBytes":null,)"
       R"("diskBytes":null,"socketPath":"SOCK","pendingResources":null,)"
       R"("lastError":"podman machine inspect returned no machines"})"},
      {"first machine when none has the name",
       [](const MachineFixture& f) {
         f.podman_version("5.0.0");
         // No entry is called podman-machine-default, so the first is taken. Podman gives memory
         // in MiB and disk in GiB: 2048 * 1024 * 1024 is 2147483648 bytes, and 100 GiB is
         // 107374182400 bytes.
         f.say("podman machine inspect podman-machine-default",
               R"([{"Name":"other","State":"Running","Resources":{"CPUs":4,"Memory":2048,"DiskSize":100}},)"
               R"({"Name":"third","State":"stopped"}])");
       },
       R"({"engine":"podman-machine","state":"running","cliInstalled":true,"cliVersion":"5.0.0",)"
       R"("belowVersionFloor":false,"vmExists":true,"otherProfilesExist":false,"cpus":4,)"
       R"("memoryBytes":2147483648,"diskBytes":107374182400,"socketPath":"SOCK","pendingResources":null,)"
       R"("lastError":null})"},
      {"resources without memory",
       [](const MachineFixture& f) {
         f.podman_version();
         f.say("podman machine inspect podman-machine-default",
               R"([{"Name":"podman-machine-default","State":"starting","Resources":{"CPUs":2,"DiskSize":10}}])");
       },
       R"({"engine":"podman-machine","state":"starting","cliInstalled":true,"cliVersion":"5.2.1",)"
       R"("belowVersionFloor":false,"vmExists":true,"otherProfilesExist":false,"cpus":2,"memoryBytes":null,)"
       R"("diskBytes":10737418240,"socketPath":"SOCK","pendingResources":null,"lastError":null})"},
      {"inspect fails, another machine listed",
       [](const MachineFixture& f) {
         f.podman_version();
         // Exit code 125 makes this a failed inspect, so the empty array on standard output is not
         // taken for the "no machines" answer of the first case.
         f.say("podman machine inspect podman-machine-default", "[]\n", 125,
               "Error: podman-machine-default: VM does not exist\n");
         // The list succeeds and lacks the default machine, so its absence is an ordinary state:
         // the inspect error is dropped, and "work" sets otherProfilesExist.
         f.say("podman machine list --format json", R"([{"Name":"work"}])");
       },
       R"({"engine":"podman-machine","state":"idle","cliInstalled":true,"cliVersion":"5.2.1",)"
       R"("belowVersionFloor":false,"vmExists":false,"otherProfilesExist":true,"cpus":null,"memoryBytes":null,)"
       R"("diskBytes":null,"socketPath":"SOCK","pendingResources":null,"lastError":null})"},
      {"inspect fails, the machine listed",
       [](const MachineFixture& f) {
         f.podman_version();
         // The list still names the machine, so the failure concerns an existing VM: vmExists is
         // true and the inspect error is kept.
         f.say("podman machine inspect podman-machine-default", "", 125, "Error: qemu: broken config\n");
         f.say("podman machine list --format json", R"([{"Name":"podman-machine-default"}])");
       },
       R"({"engine":"podman-machine","state":"idle","cliInstalled":true,"cliVersion":"5.2.1",)"
       R"("belowVersionFloor":false,"vmExists":true,"otherProfilesExist":false,"cpus":null,"memoryBytes":null,)"
       R"("diskBytes":null,"socketPath":"SOCK","pendingResources":null,"lastError":"Error: qemu: broken config"})"},
      {"inspect and list fail",
       [](const MachineFixture& f) {
         f.podman_version();
         f.say("podman machine inspect podman-machine-default", "", 125, "Error: inspect broke\n");
         f.say("podman machine list --format json", "", 125, "Error: list broke\n");
       },
       R"({"engine":"podman-machine","state":"idle","cliInstalled":true,"cliVersion":"5.2.1",)"
       R"("belowVersionFloor":false,"vmExists":false,"otherProfilesExist":false,"cpus":null,"memoryBytes":null,)"
       R"("diskBytes":null,"socketPath":"SOCK","pendingResources":null,"lastError":"Error: inspect broke"})"},
  };
  for (const Case& c : cases) {
    MachineFixture f;
    c.script(f);
    auto manager = f.manager(Engine::PodmanMachine);
    const ManagedEngineStatus status = testing::run_async(probe_managed_engine_vm(*manager));
    EXPECT_EQ(status_text(status), expected_status(f, Engine::PodmanMachine, c.status)) << c.name;
  }
}

// Walks one manager through a whole operation, in an order that matters: begin sets the mark,
// refresh shows it in place of the probed state, finish removes it and leaves an error, and a
// failed completion is recorded last.
TEST(MachineEngineProbe, RefreshMergesTheRecord) {
  MachineFixture f;
  f.podman_version();
  f.podman_machine("running");
  auto manager = f.manager(Engine::PodmanMachine);
  // The lambda captures by reference and is called on the spot; its closure lives until run_async
  // has returned, so the references stay valid across suspensions.
  testing::run_async([&]() -> boost::asio::awaitable<void> {
    co_await begin_managed_engine_operation(*manager, true);
    {
      // The inner block releases the record before the refresh, which reads the same record to
      // merge it.
      LockedRecord locked = co_await manager->lock_record();
      locked->pending_resources = VmResources{4, 8, 100};
    }
    ManagedEngineStatus during = co_await refresh_managed_engine_status(*manager);
    EXPECT_EQ(during.state, ManagedEngineState::Stopping);
    EXPECT_EQ(during.pending_resources, (VmResources{4, 8, 100}));
    EXPECT_EQ(manager->status_channel().current(), during);

    // A second begin is refused and changes nothing.
    try {
      co_await begin_managed_engine_operation(*manager, false);
      ADD_FAILURE() << "second begin accepted";
    } catch (const error::CoreApiError& e) {
      EXPECT_EQ(e.kind(), error::CoreApiError::Kind::Other);
      EXPECT_STREQ(e.what(), "another podman lifecycle operation is already in progress");
    }
    std::optional<std::string> earlier = "earlier failure";
    // Ends the mark and stores the text. The next refresh therefore shows the tool's running state
    // again, and as that probe finds no error of its own, the stored text fills lastError.
    co_await finish_managed_engine_operation(*manager, std::move(earlier));
    ManagedEngineStatus after = co_await refresh_managed_engine_status(*manager);
    EXPECT_EQ(after.state, ManagedEngineState::Running);
    EXPECT_EQ(after.last_error, "earlier failure");

    // The probe's own error wins over the stored one.
    f.say("podman machine inspect podman-machine-default", "[]");
    ManagedEngineStatus own = co_await refresh_managed_engine_status(*manager);
    EXPECT_EQ(own.last_error, "podman machine inspect returned no machines");

    // A failure that wrote only to standard output reports its last 20 lines.
    std::string thirty;
    for (int i = 1; i <= 30; ++i) thirty += "line " + std::to_string(i) + "\n";
    CliOutcome quiet = CliOutput{thirty, " \n", false};
    std::string op = "stop";
    try {
      co_await complete_managed_engine_operation(*manager, std::move(quiet), op);
      ADD_FAILURE() << "failed completion returned";
    } catch (const error::CoreApiError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, 29), "podman stop failed: line 11\nl");
    }
    // Although the completion threw, the record is settled: no mark remains, and last_error holds
    // the bare text without the "podman stop failed" prefix.
    LockedRecord locked = co_await manager->lock_record();
    EXPECT_EQ(locked->operation, OperationMark::None);
    EXPECT_EQ(locked->last_error->substr(0, 8), "line 11\n");
  }());
  // A default status has neither tool nor VM; the missing tool is named first, and the VM once the
  // tool is there.
  EXPECT_EQ(managed_engine_precondition_error(Engine::PodmanMachine, ManagedEngineStatus{}),
            "the podman CLI is not installed; install it first (see the install guide)");
  ManagedEngineStatus installed;
  installed.cli_installed = true;
  EXPECT_EQ(managed_engine_precondition_error(Engine::Colima, installed),
            "no colima VM named 'default' exists; run the first-start command from your terminal to create it");
}

// The real socket probe against a VM whose socket is the test engine's.
TEST(MachineEngineProbe, SocketOfARunningVm) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  MachineFixture f;
  f.colima_version();
  f.colima_running();
  auto system = std::make_shared<SystemSocketProbe>();
  auto manager = f.manager(Engine::Colima, false, system);
  std::filesystem::create_directories(f.home / ".colima" / "default");
  std::filesystem::create_symlink(engine.socket_path, f.home / ".colima" / "default" / "docker.sock");
  EXPECT_EQ(testing::run_async(probe_managed_engine_vm(*manager)).state, ManagedEngineState::Running);
  // Removes the link alone; the engine's own socket stays. The tool still reports a running VM, so
  // the second probe must find out by testing the socket anew.
  std::filesystem::remove(f.home / ".colima" / "default" / "docker.sock");
  EXPECT_EQ(testing::run_async(probe_managed_engine_vm(*manager)).state, ManagedEngineState::Degraded);
}

// A home folder long enough that the default socket path passes what a
// socket address holds: the live engine there is not reached, and the VM
// reads as degraded without any error, for either engine.
TEST(MachineEngineProbe, DefaultSocketAtTheEdgeOfASocketAddress) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  const std::size_t longest = testing::kLongestUnixSocketPath;
  for (const Engine kind : {Engine::Colima, Engine::PodmanMachine}) {
    // Covers both sides of the limit: the longest path that fits an address must still connect,
    // and one byte more must not.
    for (const std::size_t length : {longest, longest + 1}) {
      MachineFixture f;
      f.colima_version();
      f.colima_running();
      f.podman_version();
      f.podman_machine("running");
      const std::string socket = f.home_with_socket_length(kind, length);
      ASSERT_EQ(socket.size(), length);
      // The link can be made at either length, because a file system path may be longer than a
      // socket address. The degraded result thus comes from the address limit and not from a
      // missing socket.
      std::filesystem::create_symlink(engine.socket_path, socket);
      auto manager = f.manager(kind, false, std::make_shared<SystemSocketProbe>());
      const ManagedEngineStatus status = testing::run_async(refresh_managed_engine_status(*manager));
      EXPECT_EQ(status.state, length == longest ? ManagedEngineState::Running : ManagedEngineState::Degraded)
          << socket;
      EXPECT_EQ(status.last_error, std::nullopt) << socket;
      EXPECT_EQ(status.socket_path, socket);
    }
  }
}

// Answers every test by throwing what `fail` throws.
class ThrowingSocketProbe final : public SocketProbe {
 public:
  explicit ThrowingSocketProbe(std::function<void()> fail) : fail_(std::move(fail)) {}
  boost::asio::awaitable<bool> is_live(std::string) const override {
    fail_();
    // Not reached when fail_ throws. Its presence makes the function a coroutine, so the exception
    // appears where the caller awaits the result and not at the call.
    co_return false;
  }

 private:
  std::function<void()> fail_;
};

// Fails every run by throwing what `fail` throws.
class ThrowingRunner final : public CliRunner {
 public:
  explicit ThrowingRunner(std::function<void()> fail) : fail_(std::move(fail)) {}
  boost::asio::awaitable<CliOutcome> run(std::string, std::vector<std::string>,
                                         std::chrono::milliseconds) const override {
    fail_();
    co_return CliOutput{};
  }

 private:
  std::function<void()> fail_;
};

// The probe never fails: a runner or socket test that throws, whatever it
// throws, ends in the status's lastError, and the refresh publishes it.
TEST(MachineEngineProbe, AThrowingRunnerOrSocketTestEndsInLastError) {
  struct Case {
    const char* name;
    bool runner_throws;
    std::function<void()> fail;
    std::string text;
  };
  // The thrown types cover three sources of text: a system_error's message, a plain int that
  // carries none and becomes "unknown failure", and a CoreApiError's own words.
  const Case cases[] = {
      {"socket test, system error", false,
       [] { throw std::system_error(std::make_error_code(std::errc::filename_too_long)); }, "File name too long"},
      {"socket test, no exception type", false, [] { throw 7; }, "unknown failure"},
      {"runner, core error", true, [] { throw error::CoreApiError::other("runner broke"); },
       "runner broke"},
  };
  for (const Case& c : cases) {
    MachineFixture f;
    f.colima_version();
    f.colima_running();
    std::shared_ptr<ManagedEngineManager> manager;
    if (c.runner_throws) {
      // Built directly, because f.manager as used in these tests lets the caller choose the socket
      // probe but not the runner.
      manager = std::make_shared<ManagedEngineManager>(Engine::Colima, f.home.path(),
                                                       std::make_shared<ThrowingRunner>(c.fail), f.socket);
    } else {
      manager = f.manager(Engine::Colima, false, std::make_shared<ThrowingSocketProbe>(c.fail));
    }
    const ManagedEngineStatus status = testing::run_async(refresh_managed_engine_status(*manager));
    EXPECT_EQ(status.last_error, c.text) << c.name;
    EXPECT_EQ(status.socket_path, f.default_socket(Engine::Colima)) << c.name;
    EXPECT_EQ(manager->status_channel().current(), status) << c.name;
    // A throwing runner delivers no output that could tell of a VM, so vm_exists is checked for
    // the socket cases alone.
    if (!c.runner_throws) EXPECT_EQ(status.vm_exists, true) << c.name << ": what was probed stays";
  }
}

}  // namespace
}  // namespace tidewharf::core::managed_engine
