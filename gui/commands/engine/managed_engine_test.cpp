/*
 * Runs the machine-engine commands through the command handler while scripted tools answer in
 * place of the real colima and podman. The fixture replaces the registry's factory, so a manager
 * made on first use works over those scripts, a home folder of its own and a chosen socket test.
 * Because managers are kept, whatever a test changes about them has to be set before the first
 * command for that engine. The tests then compare JSON answers, the keys left in the connection
 * cache, and the frames a status stream sends to its channel.
 */
#include "gui/commands/engine/managed_engine.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/host_resolver/socket_candidates.hpp"
#include "core/managed_engine/machine_test_support.hpp"
#include "core/managed_engine/operations.hpp"
#include "core/managed_engine/usage.hpp"
#include "gui/state/engine_handles.hpp"
#include "testing/command_runtime.hpp"
#include "testing/scoped_env.hpp"
#include "testing/sized_path.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace me = core::managed_engine;
using nlohmann::json;

TEST(ManagedEngineCommands, FirstStartUsesHalfTheProcessors) {
  struct Case {
    unsigned processors;
    me::ManagedEngine engine;
    std::string command;
    std::uint32_t cpus;
  };
  // Half of 8 is 4 and half of 12 is 6, but 2 processors still give 2 CPUs instead of 1. Podman's
  // memory is written in MiB and Colima's in GiB, though both answers report 4 GiB.
  const Case cases[] = {
      {8, me::ManagedEngine::PodmanMachine,
       "podman machine init --cpus 4 --memory 4096 --disk-size 100 && podman machine start", 4},
      {2, me::ManagedEngine::PodmanMachine,
       "podman machine init --cpus 2 --memory 4096 --disk-size 100 && podman machine start", 2},
      {12, me::ManagedEngine::PodmanMachine,
       "podman machine init --cpus 6 --memory 4096 --disk-size 100 && podman machine start", 6},
      {8, me::ManagedEngine::Colima, "colima start --cpu 4 --memory 4 --disk 100", 4},
  };
  for (const Case& c : cases) {
    const FirstStartCommand got = first_start_command(c.engine, me::default_vm_resources(c.processors));
    EXPECT_EQ(got.command, c.command);
    EXPECT_EQ(got.cpus, c.cpus);
    EXPECT_EQ(got.memoryGib, 4u);
    EXPECT_EQ(got.diskGib, 100u);
  }
}

TEST(ManagedEngineCommands, EveryEngineManagementCommandIsBuilt) {
  std::size_t seen = 0;
  for (const CommandFamily& family : command_families()) {
    // If the family's title changed, every family would be skipped and the count at the end would
    // fail at 0.
    if (family.title != "GUI engine management commands") continue;
    for (std::string_view name : family.names) {
      const CommandEntry* entry = find_command(name);
      ASSERT_NE(entry, nullptr) << name;
      // A name can be in the table without a handler; one of the two kinds has to be set for the
      // command to run.
      EXPECT_TRUE(entry->spawned || entry->synchronous) << name << " is not built";
      ++seen;
    }
  }
  // Has to be changed together with the family's list of names whenever a command is added or
  // removed.
  EXPECT_EQ(seen, 30u);
}

TEST(ManagedEngineCommands, FirstStartThroughTheHandler) {
  testing::CommandRuntime rt;
  const json got = json::parse(rt.resolved_text("managed_engine_first_start_command", {{"engine", "colima"}}));
  // The CPU count depends on the machine running the test, so it is taken from the same defaults,
  // while memory and disk are fixed numbers.
  const me::VmResources sizes = me::default_vm_resources();
  EXPECT_EQ(got, json({{"command", me::managed_engine_first_start_text(sizes, false)},
                       {"cpus", sizes.cpus},
                       {"memoryGib", 4},
                       {"diskGib", 100}}));
  // An unknown engine, a missing one and one of the wrong type are all refused with the argument's
  // name in the text.
  for (const json& args : {json{{"engine", "docker"}}, json::object(), json{{"engine", 1}}}) {
    const auto answer = rt.call("managed_engine_first_start_command", args);
    EXPECT_FALSE(answer.resolved) << args.dump();
    EXPECT_NE(answer.text.find("engine"), std::string::npos) << answer.text;
  }
}

// The command handler's state with its managers made over the scripted
// tools (and a home folder of their own).
class MachineEngineCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory reads podman_missing_ and prober_ when a manager is made, not here, so a test
    // may still set them after SetUp but before its first command.
    rt_.ctx.state.managed_engines->make = [this](me::ManagedEngine engine) {
      ++made_;
      return fx_.manager(engine, engine == me::ManagedEngine::PodmanMachine && podman_missing_, prober_);
    };
  }

  json call_ok(const std::string& name, json args) { return json::parse(rt_.resolved_text(name, std::move(args))); }
  json call_refused(const std::string& name, json args) {
    const auto answer = rt_.call(name, std::move(args));
    EXPECT_FALSE(answer.resolved) << name << " " << answer.text;
    // Should the call succeed against expectation, a null value is returned, so the test goes on
    // and fails on its comparison without a parse error.
    return answer.resolved ? json() : json::parse(answer.text);
  }

  // Cached runtime contexts of local connections through these sockets.
  void seed_connections(const std::vector<std::string>& sockets) {
    // The state and the paths are passed by value so that they live in the coroutine's own frame,
    // independent of the caller's variables.
    auto seed = [](state::AppState app, std::vector<std::string> paths) -> boost::asio::awaitable<void> {
      auto guard = co_await app.runtime_contexts->mutex.lock();
      for (const auto& p : paths) {
        // The key is built from a local client, the kind forget_managed_engine_connections makes.
        // Seeding adds to what is cached and clears nothing, so entries from an earlier step of
        // the same test remain.
        app.runtime_contexts->value[state::docker_client_key(core::host_resolver::DockerClient::local("LOCALHOST", p))] = {};
      }
    };
    rt_.run(seed(rt_.ctx.state, sockets));
  }
  std::vector<std::string> cached_keys() {
    auto keys = [](state::AppState app) -> boost::asio::awaitable<std::vector<std::string>> {
      auto guard = co_await app.runtime_contexts->mutex.lock();
      std::vector<std::string> out;
      for (const auto& [key, context] : app.runtime_contexts->value) out.push_back(key);
      co_return out;
    };
    return rt_.run(keys(rt_.ctx.state));
  }
  static std::string key_of(const std::string& socket) {
    return state::docker_client_key(core::host_resolver::DockerClient::local("LOCALHOST", socket));
  }

  me::MachineFixture fx_;
  bool podman_missing_ = false;
  std::shared_ptr<const me::SocketProbe> prober_;  // none: the fixture's fixed answer
  std::atomic<int> made_{0};
  // Declared last and therefore destroyed first: the factory it holds points back at the members
  // above.
  testing::CommandRuntime rt_;
};

TEST_F(MachineEngineCommands, OneManagerPerEngineMadeOnFirstUse) {
  fx_.colima_version();
  fx_.colima_running();
  const json first = call_ok("managed_engine_status", {{"engine", "colima"}});
  EXPECT_EQ(first["state"], "running");
  EXPECT_EQ(first["socketPath"], fx_.default_socket(me::ManagedEngine::Colima));
  // Asks for the manager directly, past the command, to show below that commands and direct
  // callers get the same object.
  const auto colima = rt_.run(managed_engine_manager(rt_.ctx.state, me::ManagedEngine::Colima));
  EXPECT_EQ(call_ok("managed_engine_status", {{"engine", "colima"}}), first);
  EXPECT_EQ(made_, 1);
  EXPECT_EQ(rt_.run(managed_engine_manager(rt_.ctx.state, me::ManagedEngine::Colima)), colima);

  // Set in time, because Podman's manager has not been made yet; Colima's is not affected.
  podman_missing_ = true;
  const json podman = call_ok("managed_engine_status", {{"engine", "podman-machine"}});
  // A missing tool is an ordinary status for this command, not a refusal as it is for a stop.
  EXPECT_EQ(podman["cliInstalled"], false);
  EXPECT_EQ(made_, 2);
  EXPECT_NE(rt_.run(managed_engine_manager(rt_.ctx.state, me::ManagedEngine::PodmanMachine)), colima);
}

TEST_F(MachineEngineCommands, StopAndRepairForgetTheEnginesConnectionsWhateverTheOutcome) {
  // A Podman stop without the tool fails, and the default socket's entry
  // goes all the same.
  podman_missing_ = true;
  const std::string podman_socket = fx_.default_socket(me::ManagedEngine::PodmanMachine);
  // The unrelated socket is the control: it has to outlast every step, which shows that only the
  // engine's own entries go.
  seed_connections({podman_socket, "/run/unrelated.sock"});
  const json failed = call_refused("managed_engine_stop", {{"engine", "podman-machine"}});
  EXPECT_EQ(failed, json({{"type", "Other"},
                          {"message", "podman stop failed: podman CLI not found on PATH or in known install locations "
                                      "(/usr/local/bin, /opt/homebrew/bin, /opt/podman/bin, ~/.docker/bin)"}}));
  // The failed stop returned no status, so the default path could only come from the manager's
  // home folder.
  EXPECT_EQ(cached_keys(), std::vector<std::string>{key_of("/run/unrelated.sock")});

  // A Colima VM reporting a socket of its own: both it and the default go.
  fx_.colima_version();
  fx_.say("colima status --json default", R"({"docker_socket":"unix:///run/colima-vm.sock","cpu":2})");
  fx_.say("colima stop default", "");
  const std::string colima_default = fx_.default_socket(me::ManagedEngine::Colima);
  // Two different paths are seeded to cover both sources: the one built from the home folder and
  // the one in the stop's status.
  seed_connections({colima_default, "/run/colima-vm.sock"});
  const json stopped = call_ok("managed_engine_stop", {{"engine", "colima"}});
  EXPECT_EQ(stopped["socketPath"], "/run/colima-vm.sock");
  EXPECT_EQ(cached_keys(), std::vector<std::string>{key_of("/run/unrelated.sock")});

  // A start drops nothing, whatever it answers.
  seed_connections({colima_default});
  fx_.say("colima start default", "");
  (void)rt_.call("managed_engine_start", {{"engine", "colima"}});
  // The entry just seeded and the unrelated one from the beginning.
  EXPECT_EQ(cached_keys().size(), 2u);

  // A failed repair forgets as a stop does.
  fx_.say("colima stop --force default", "");
  // Scripts the same command line again, now with exit code 1 and an error text. The refusal below
  // carries that text without its trailing newline.
  fx_.say("colima start default", "", 1, "FATA[0001] vm failed to boot\n");
  const json repair = call_refused("managed_engine_repair", {{"engine", "colima"}});
  EXPECT_EQ(repair["message"], "colima repair failed: FATA[0001] vm failed to boot") << repair.dump();
  EXPECT_EQ(cached_keys(), std::vector<std::string>{key_of("/run/unrelated.sock")});
}

// A stop whose tool run fails with something other than a core error (a
// fault below the operation) still forgets the connections, ends the
// operation and answers the failure.
TEST_F(MachineEngineCommands, AStopThatFaultsStillForgetsAndEnds) {
  // Runs the fixture's tools but throws for one exact command line, so the earlier steps of the
  // stop still work normally.
  auto runner = std::make_shared<me::FailingLineRunner>(fx_.tools.dir());
  runner->fail_at("podman machine stop podman-machine-default", [] { throw std::runtime_error("runner broke"); });
  // Replaces the factory from SetUp, so managers made here use the failing runner and are not
  // counted in made_.
  rt_.ctx.state.managed_engines->make = [this, runner](me::ManagedEngine engine) {
    return std::make_shared<me::ManagedEngineManager>(engine, fx_.home_dir, runner, fx_.socket);
  };
  fx_.podman_version();
  fx_.podman_machine("running");
  fx_.say("podman machine start podman-machine-default", "");
  const std::string podman_socket = fx_.default_socket(me::ManagedEngine::PodmanMachine);
  seed_connections({podman_socket, "/run/unrelated.sock"});
  // A plain runtime_error is no core error and takes run_operation's other path, yet it is still
  // answered as an error object with its own text.
  EXPECT_EQ(call_refused("managed_engine_stop", {{"engine", "podman-machine"}}),
            json({{"type", "Other"}, {"message", "runner broke"}}));
  EXPECT_EQ(cached_keys(), std::vector<std::string>{key_of("/run/unrelated.sock")});
  // Had the broken stop been left marked as in progress, this start would be refused.
  EXPECT_EQ(call_ok("managed_engine_start", {{"engine", "podman-machine"}})["state"], "running");
}

TEST_F(MachineEngineCommands, ResourcesReadAsObjectOrThreeNumbers) {
  fx_.colima_version();
  fx_.colima_running();
  const std::string colima_default = fx_.default_socket(me::ManagedEngine::Colima);
  seed_connections({colima_default});
  // The array is read by position as cpus, memoryGib and diskGib, so {2, 4, 60} equals the object
  // below, whose extra key is ignored.
  const json as_array =
      call_ok("managed_engine_set_resources", {{"engine", "colima"}, {"resources", {2, 4, 60}}, {"restartNow", false}});
  const json as_object = call_ok("managed_engine_set_resources",
                                 {{"engine", "colima"},
                                  {"resources", {{"cpus", 2}, {"memoryGib", 4}, {"diskGib", 60}, {"extra", true}}},
                                  {"restartNow", false}});
  EXPECT_EQ(as_array, as_object);
  // Without a restart the new sizes are reported as pending, which shows that they were taken but
  // not yet applied.
  EXPECT_EQ(as_array["pendingResources"], json({{"cpus", 2}, {"memoryGib", 4}, {"diskGib", 60}}));
  EXPECT_EQ(cached_keys().size(), 1u) << "a staged change keeps the connections";
  // Forgets the tool runs so far, so that the check at the end sees only those caused by refused
  // calls.
  fx_.tools.clear_calls();

  struct Refused {
    json args;
    std::string key;
  };
  // In turn: an unknown engine, named although the other arguments are missing too; an array one
  // number short; a negative CPU count; an object without diskGib; and a text where a bool
  // belongs.
  const Refused refused[] = {
      {{{"engine", "docker"}}, "engine"},
      {{{"engine", "colima"}, {"resources", {2, 4}}, {"restartNow", false}}, "resources"},
      {{{"engine", "colima"}, {"resources", {{"cpus", -1}, {"memoryGib", 4}, {"diskGib", 60}}}, {"restartNow", false}},
       "resources"},
      {{{"engine", "colima"}, {"resources", {{"cpus", 2}, {"memoryGib", 4}}}, {"restartNow", false}}, "resources"},
      {{{"engine", "colima"}, {"resources", {2, 4, 60}}, {"restartNow", "yes"}}, "restartNow"},
  };
  for (const Refused& r : refused) {
    const auto answer = rt_.call("managed_engine_set_resources", r.args);
    EXPECT_FALSE(answer.resolved) << r.args.dump();
    EXPECT_NE(answer.text.find("`" + r.key + "` for command `managed_engine_set_resources`"), std::string::npos)
        << answer.text;
  }
  // The channel is passed to all of them so that, for the stream command, the engine is the only
  // bad argument.
  for (const char* name : {"managed_engine_start", "managed_engine_stop", "managed_engine_repair",
                           "managed_engine_resource_usage", "managed_engine_status", "managed_engine_status_stream"}) {
    const auto answer = rt_.call(name, {{"engine", "docker"}, {"channel", "channel:none"}});
    EXPECT_FALSE(answer.resolved) << name;
    EXPECT_NE(answer.text.find("invalid args `engine` for command `" + std::string(name) + "`"), std::string::npos)
        << answer.text;
  }
  EXPECT_TRUE(fx_.tools.calls().empty()) << "no tool runs for refused arguments";
}

TEST_F(MachineEngineCommands, ResourceUsageOfTheVm) {
  fx_.say("colima ssh -p default -- sh -c " + std::string(me::kUsageScript),
          "===MEM===\n               total        used\nMem:      8000000000  3000000000\n"
          "===DISK===\nFilesystem 1024-blocks Used Available Capacity Mounted on\n/dev/vda1 2000 1000 1000 50% /\n");
  // Memory is already in bytes and passes unchanged. The disk figures are 1024-byte blocks: 1000
  // used gives 1024000 and 2000 in total gives 2048000.
  EXPECT_EQ(call_ok("managed_engine_resource_usage", {{"engine", "colima"}}),
            json({{"memoryUsedBytes", 3000000000u},
                  {"memoryTotalBytes", 8000000000u},
                  {"diskUsedBytes", 1024000u},
                  {"diskTotalBytes", 2048000u}}));
  // Output that cannot be read is refused, so the front-end never takes it for a usage of zero.
  fx_.say("colima ssh -p default -- sh -c " + std::string(me::kUsageScript), "nothing useful\n");
  EXPECT_EQ(call_refused("managed_engine_resource_usage", {{"engine", "colima"}}),
            json({{"type", "Other"}, {"message", "unrecognized guest resource-usage output"}}));
}

TEST_F(MachineEngineCommands, StatusStreamSendsChangesAndASecondStreamTakesOver) {
  fx_.colima_version();
  fx_.colima_running();
  EXPECT_EQ(rt_.resolved_text("managed_engine_status_stream", {{"engine", "colima"}, {"channel", "channel:a"}}), "null");
  auto a = rt_.channel("channel:a");
  // The predicate accepts any message, so this simply waits for the first frame, up to ten
  // seconds.
  ASSERT_TRUE(a->wait_for([](const std::string&) { return true; }, std::chrono::seconds(10)));
  const json first = json::parse(a->messages().front());
  EXPECT_EQ(first["seq"], 0);
  EXPECT_EQ(first["type"], "data");
  EXPECT_EQ(first["payload"]["state"], "running");

  // An unchanged status is not sent again.
  (void)call_ok("managed_engine_status", {{"engine", "colima"}});
  // Nothing can signal that a frame did not come, so the test leaves a wrong one time to arrive
  // before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(a->messages().size(), 1u);

  // A start's "starting" reaches the stream, then the status after it.
  fx_.say("colima start default", "", 0, "", 0.5);
  (void)call_ok("managed_engine_start", {{"engine", "colima"}});
  // Three frames: the first status, the one during the start and the one after it. Waiting for all
  // of them makes the indexes below valid.
  ASSERT_TRUE(a->wait_until_all([](const std::vector<std::string>& m) { return m.size() >= 3; }, std::chrono::seconds(10)));
  EXPECT_EQ(json::parse(a->messages()[1])["payload"]["state"], "starting");
  EXPECT_EQ(json::parse(a->messages()[2])["payload"]["state"], "running");

  // A second stream of the engine: the first stops, the second delivers.
  EXPECT_EQ(rt_.resolved_text("managed_engine_status_stream", {{"engine", "colima"}, {"channel", "channel:b"}}), "null");
  auto b = rt_.channel("channel:b");
  ASSERT_TRUE(b->wait_for([](const std::string&) { return true; }, std::chrono::seconds(10)));
  // Taken once the second stream has delivered, so any frame the first sent before it was replaced
  // is already in the count.
  const std::size_t a_count = a->messages().size();
  fx_.colima_listed("Stopped");
  (void)call_ok("managed_engine_status", {{"engine", "colima"}});
  ASSERT_TRUE(b->wait_until_all([](const std::vector<std::string>& m) { return m.size() >= 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(json::parse(b->messages()[1])["payload"]["state"], "idle");
  // The change to idle reached the second channel above, so a first stream still alive would have
  // had a status to send as well.
  EXPECT_EQ(a->messages().size(), a_count);

  // The front-end's stop ends the second without a further frame.
  const auto stopped = rt_.call("stop_stream", {{"scope", "managed-engine-status"}, {"id", "colima"}});
  EXPECT_TRUE(stopped.resolved) << stopped.text;
  const std::size_t b_count = b->messages().size();
  // Going from stopped to running is a real change, so a stream that had survived the stop would
  // send a frame for it.
  fx_.colima_running();
  (void)call_ok("managed_engine_status", {{"engine", "colima"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(b->messages().size(), b_count);
}

// With a home folder so long that the Podman machine's default socket path
// passes what a socket address holds, everything still answers: the status
// reads degraded without an error, every lifecycle operation ends (the next
// one is not refused), and the status stream delivers. One byte shorter,
// the same engine answers there.
TEST_F(MachineEngineCommands, AHomeFolderPastTheSocketAddressLengthStillAnswers) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  // The real socket test is needed here, because the fixture's fixed answer would not depend on
  // the path's length. It is set before any manager is made.
  prober_ = std::make_shared<me::SystemSocketProbe>();
  fx_.podman_version();
  fx_.podman_machine("running");
  fx_.say("podman machine start podman-machine-default", "");
  fx_.say("podman machine stop podman-machine-default", "");
  const std::size_t longest = ::tidewharf::testing::kLongestUnixSocketPath;
  // The too-long path comes first, then the longest that fits; the one byte between them is all
  // that separates degraded from running.
  for (const std::size_t length : {longest + 1, longest}) {
    const std::string socket = fx_.home_with_socket_length(me::ManagedEngine::PodmanMachine, length);
    // The link puts the test's live engine at the machine's default socket path, so only the
    // length can keep it from being reached.
    std::filesystem::create_symlink(engine.socket_path, socket);
    rt_.ctx.state.managed_engines->managers.clear();  // the next manager has the new home
    const std::string expected = length == longest ? "running" : "degraded";
    const json status = call_ok("managed_engine_status", {{"engine", "podman-machine"}});
    EXPECT_EQ(status["state"], expected) << length;
    // A path that is too long counts as an engine that does not answer, not as an error of the
    // status.
    EXPECT_EQ(status["lastError"], nullptr) << length;
    EXPECT_EQ(status["socketPath"], socket);
    // Each call succeeds only if the one before it has ended. The second start checks this for the
    // repair.
    for (const char* name : {"managed_engine_start", "managed_engine_stop", "managed_engine_repair",
                             "managed_engine_start"}) {
      EXPECT_EQ(call_ok(name, {{"engine", "podman-machine"}})["state"], expected) << name << " " << length;
    }
    // A handle of its own for each length keeps the second round from reading the first round's
    // frames.
    const std::string handle = "channel:status-" + std::to_string(length);
    EXPECT_EQ(rt_.resolved_text("managed_engine_status_stream", {{"engine", "podman-machine"}, {"channel", handle}}),
              "null");
    auto channel = rt_.channel(handle);
    ASSERT_TRUE(channel->wait_for([](const std::string&) { return true; }, std::chrono::seconds(10)));
    const json first = json::parse(channel->messages().front());
    EXPECT_EQ(first["type"], "data") << first;
    EXPECT_EQ(first["payload"]["state"], expected) << first;
    // Ends this round's stream, which belongs to the old manager, before the next round makes a
    // new one.
    EXPECT_TRUE(rt_.call("stop_stream", {{"scope", "managed-engine-status"}, {"id", "podman-machine"}}).resolved);
  }
}

// Throws, while `failing`, where it should answer.
class FailingSocketProbe final : public me::SocketProbe {
 public:
  boost::asio::awaitable<bool> is_live(std::string) const override {
    // Thrown inside the coroutine, so it surfaces where the result is awaited, as a fault in a
    // real connection attempt would.
    if (failing) throw std::system_error(std::make_error_code(std::errc::filename_too_long));
    co_return true;
  }
  // Atomic because the test switches it off while the running status stream may still be probing.
  std::atomic<bool> failing{true};
};

// A socket test that fails, a fault below the status, reaches the front-end
// inside the status: the status command answers it, and the status stream
// sends it and goes on.
TEST_F(MachineEngineCommands, AFailingSocketTestIsInTheStatusNotItsEnd) {
  // Kept under its own type as well, since prober_ gives only a const view of the base and could
  // not change the flag.
  auto probe = std::make_shared<FailingSocketProbe>();
  prober_ = probe;
  fx_.colima_version();
  fx_.colima_running();
  // The status command itself succeeds; the exception's text is carried in the lastError field.
  EXPECT_EQ(call_ok("managed_engine_status", {{"engine", "colima"}})["lastError"], "File name too long");
  EXPECT_EQ(rt_.resolved_text("managed_engine_status_stream", {{"engine", "colima"}, {"channel", "channel:f"}}), "null");
  auto channel = rt_.channel("channel:f");
  ASSERT_TRUE(channel->wait_for([](const std::string&) { return true; }, std::chrono::seconds(10)));
  const json first = json::parse(channel->messages().front());
  EXPECT_EQ(first["type"], "data") << first;
  EXPECT_EQ(first["payload"]["lastError"], "File name too long") << first;

  probe->failing = false;
  EXPECT_EQ(call_ok("managed_engine_status", {{"engine", "colima"}})["state"], "running");
  // The second frame proves that the stream outlived the failing test, and that a recovered status
  // counts as a change.
  ASSERT_TRUE(channel->wait_until_all([](const std::vector<std::string>& m) { return m.size() >= 2; },
                                      std::chrono::seconds(10)));
  const json second = json::parse(channel->messages()[1]);
  EXPECT_EQ(second["type"], "data") << second;
  EXPECT_EQ(second["payload"]["state"], "running") << second;
  EXPECT_EQ(second["payload"]["lastError"], nullptr) << second;
  EXPECT_TRUE(rt_.call("stop_stream", {{"scope", "managed-engine-status"}, {"id", "colima"}}).resolved);
}

TEST_F(MachineEngineCommands, DetectEnginesListsToolsAndOtherLiveSockets) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  ::tidewharf::testing::TempDir runtime_dir{"tw-xdg-run"};
  std::filesystem::create_directories(runtime_dir / "podman");
  // XDG_RUNTIME_DIR is set below with a trailing slash, yet the candidate is expected here without
  // a doubled one.
  const std::string podman_sock = (runtime_dir / "podman" / "podman.sock").string();
  // Linking to the test's live engine makes this candidate answer without starting a second one.
  std::filesystem::create_symlink(engine.socket_path, podman_sock);
  ::tidewharf::testing::ScopedEnv path("PATH", fx_.tools.dir().string() + ":/usr/bin:/bin");
  ::tidewharf::testing::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime_dir.path().string() + "/");
  fx_.colima_version();
  fx_.colima_running();
  fx_.podman_version();
  fx_.podman_machine("stopped");

  // The machine's own engines, on the system's sockets, may be live beside
  // the test's: only the socket the test made is judged.
  const core::host_resolver::SystemSockets machine;
  const std::set<std::string> machine_sockets = {machine.engine, machine.podman};
  const auto test_sockets = [&](const json& found) {
    json out = json::array();
    for (const auto& live : found["liveSockets"]) {
      const std::string socket = live.get<std::string>();
      // A path that is neither the test's own nor one of the system's known sockets fails at once,
      // so filtering cannot hide a stray entry.
      EXPECT_TRUE(socket == podman_sock || machine_sockets.contains(socket)) << "not a candidate: " << socket;
      if (!machine_sockets.contains(socket)) out.push_back(socket);
    }
    return out;
  };

  json found = call_ok("detect_engines", json::object());
  std::map<std::string, std::string> clis;
  // Indexed by tool so that the order of the list does not matter. Docker is not judged, since it
  // may be installed on the machine.
  for (const auto& cli : found["clis"]) clis[cli["tool"]] = cli["path"];
  // The scripted folder stands first on PATH, so its tools win over installed ones of the same
  // name.
  EXPECT_EQ(clis["colima"], (fx_.tools.dir() / "colima").string());
  EXPECT_EQ(clis["podman"], (fx_.tools.dir() / "podman").string());
  EXPECT_FALSE(clis.contains("limactl"));
  EXPECT_EQ(test_sockets(found), json({podman_sock}));
  EXPECT_EQ(found["colima"]["state"], "running");
  EXPECT_EQ(found["podmanMachine"]["engine"], "podman-machine");
  // A stopped machine still exists, which the discovery has to tell apart from one that was never
  // made.
  EXPECT_EQ(found["podmanMachine"]["vmExists"], true);

  // The engine's own socket is neither tested nor listed.
  fx_.say("colima status --json default", R"({"docker_socket":"unix://)" + podman_sock + R"(","cpu":2})");
  // Colima now reports the very socket that was listed before, so the same live socket has to
  // disappear from the list.
  found = call_ok("detect_engines", json::object());
  EXPECT_EQ(found["colima"]["socketPath"], podman_sock);
  EXPECT_EQ(test_sockets(found), json::array());
}

}  // namespace
}  // namespace tidewharf::gui::commands
