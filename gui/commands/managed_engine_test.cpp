/*
 * Checks the command line offered for starting a managed engine for the first time, together with
 * the machine sizes reported beside it. The first test passes processor counts straight to the
 * sizing and text functions; the second goes through the command runtime by name, so argument
 * reading and the JSON answer are covered too.
 */
#include "gui/commands/managed_engine.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/managed_engine/usage.hpp"
#include "testing/command_runtime.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace me = core::managed_engine;
using nlohmann::json;

// Half is not the whole rule: 8 processors give 4 and 12 give 6, but 2 still give 2 rather than 1.
// Memory is 4 GiB for both engines, written as 4096 for Podman and as 4 for Colima.
TEST(ManagedEngineCommands, FirstStartUsesHalfTheProcessors) {
  struct Case {
    unsigned processors;
    me::ManagedEngine engine;
    std::string command;
    std::uint32_t cpus;
  };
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

TEST(ManagedEngineCommands, FirstStartThroughTheHandler) {
  testing::CommandRuntime rt;
  const json got = json::parse(rt.resolved_text("managed_engine_first_start_command", {{"engine", "colima"}}));
  // The expected processor count comes from the same argument-free call and not from a literal, so
  // the test does not fix the count for the machine it runs on.
  const me::VmResources sizes = me::default_vm_resources();
  EXPECT_EQ(got, json({{"command", me::managed_engine_first_start_text(sizes, false)},
                       {"cpus", sizes.cpus},
                       {"memoryGib", 4},
                       {"diskGib", 100}}));
  // An unknown engine, a missing key and a value of the wrong type must each be rejected with a
  // text that mentions the argument.
  for (const json& args : {json{{"engine", "docker"}}, json::object(), json{{"engine", 1}}}) {
    const auto answer = rt.call("managed_engine_first_start_command", args);
    EXPECT_FALSE(answer.resolved) << args.dump();
    EXPECT_NE(answer.text.find("engine"), std::string::npos) << answer.text;
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
