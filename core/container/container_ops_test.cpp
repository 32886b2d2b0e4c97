/*
 * Tests the listing helpers on their own and the container calls against a real engine. The
 * ContainerList cases need no engine: they check slash removal, defaults and the reading of
 * summaries from text. The ContainerOps cases go through call(), which runs
 * handle_container_ipc_call, and often check the effect by inspecting or listing afterwards. They
 * take their names from unique() and declare a Removed object for what they create before creating
 * it. Steps within a lifecycle build on each other, so their order matters.
 */
#include "core/container/container_ops.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/container/container_list.hpp"
#include "core/container/engine_test_support.hpp"
#include "core/engine/container_calls.hpp"
#include "core/error/core_api_error.hpp"
#include "testing/async.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::container {
namespace {

using error::CoreApiError;
using testing::run_async;

TEST(ContainerList, StripsEveryLeadingSlash) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"/web"}, {"web"}},
      {{"//twice", "plain"}, {"twice", "plain"}},
      {{"///"}, {""}},
      {{"/a/b"}, {"a/b"}},
  };
  for (const auto& c : cases) {
    // The second summary has only an id and goes through each round, which shows that absent names
    // stay absent and do not turn into an empty list.
    std::vector<ContainerSummary> list{{.names = c.names}, {.id = "no-names"}};
    strip_container_name_slashes(list);
    EXPECT_EQ(list[0].names, c.want);
    EXPECT_FALSE(list[1].names.has_value());
    EXPECT_EQ(list[1].id, "no-names");
  }
}

TEST(ContainerList, OptionsFromParams) {
  auto empty = list_containers_options({});
  EXPECT_FALSE(empty.all);
  EXPECT_FALSE(empty.size);
  EXPECT_FALSE(empty.limit.has_value());
  EXPECT_EQ(empty.filters, engine::FilterMap{});

  auto given = list_containers_options({.all = true, .limit = 0, .size = true, .filters = {{{"name", {"x"}}}}});
  EXPECT_TRUE(given.all);
  EXPECT_TRUE(given.size);
  // A limit of 0 must stay distinct from no limit given, so the option holds 0 and is not empty.
  EXPECT_EQ(given.limit, 0);
  EXPECT_EQ(given.filters, (engine::FilterMap{{"name", {"x"}}}));
}

TEST(ContainerList, ReadsSummariesFromTextSkippingUnknownMembers) {
  const char* text = R"([{"Id":"abc","Names":["/one"],"Created":1700000000,"Unknown":{"deep":[1,2,{"x":null}]},
    "Labels":{"k":"v"},"State":"running","Ports":[{"PrivatePort":80,"Type":"tcp"}]},{"Id":"def"}])";
  // The unknown member holds nested arrays and objects, so the reader has to step over a whole
  // subtree and still find Labels behind it.
  auto list = json::read_text<std::vector<ContainerSummary>>(text);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].created, 1700000000);
  EXPECT_EQ(list[0].labels, (std::map<std::string, std::string>{{"k", "v"}}));
  EXPECT_EQ(json::to_value(list[1]), nlohmann::json({{"Id", "def"}}));  // absent members stay out
  EXPECT_EQ(json::to_value(list[0])["Ports"], nlohmann::json::parse(R"([{"PrivatePort":80,"Type":"tcp"}])"));
}

// The process id keeps the names of separate processes apart, and the label keeps tests within one
// process apart; the same label gives the same name again.
std::string unique(const char* what) { return std::string("tw-ctr-") + what + "-" + std::to_string(::getpid()); }

nlohmann::json call(engine::EngineClient& client, ContainerCall c) {
  return run_async(handle_container_ipc_call(std::move(c), client)).value();
}

std::string state_of(engine::EngineClient& client, const std::string& name) {
  return call(client, {ipc::InspectContainerConfigParams{name}})["State"]["Status"].get<std::string>();
}

// The engine's name filter also matches parts of names, so the name must not occur inside another
// container's name where a test counts the results.
nlohmann::json listed(engine::EngineClient& client, const std::string& name, bool all) {
  return call(client, {ipc::ListContainersParams{.all = all, .filters = {{{"name", {name}}}}}});
}

TEST(ContainerOps, LifecycleAgainstTheEngine) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client = client_of(engine);
  const std::string name = unique("life");
  const std::string renamed = name + "-new";
  // Both names are listed because the container carries the first until the rename and the second
  // after it.
  Removed cleanup{client, {name, renamed}};
  run_async(engine::create_container_raw(client, name, std::nullopt,
                                         {{"Image", "tidewharf-test:latest"}, {"Cmd", {"sleep", "300"}}}));

  EXPECT_TRUE(listed(client, name, false).empty());  // not running: only `all` shows it
  auto all = listed(client, name, true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["Names"], nlohmann::json({name}));
  EXPECT_EQ(all[0]["Image"], "tidewharf-test:latest");
  // The listing was asked for without sizes, so the engine sends no SizeRw, and an empty optional
  // is left out when written.
  EXPECT_FALSE(all[0].contains("SizeRw"));

  EXPECT_EQ(call(client, {ipc::StartContainerParams{name}}), nullptr);
  EXPECT_EQ(state_of(client, name), "running");
  EXPECT_EQ(listed(client, name, false).size(), 1u);
  EXPECT_EQ(call(client, {ipc::InspectContainerConfigParams{name}})["Name"], "/" + name);  // inspect keeps the slash

  EXPECT_EQ(call(client, {ipc::PauseContainerParams{name}}), nullptr);
  EXPECT_EQ(state_of(client, name), "paused");
  EXPECT_EQ(call(client, {ipc::UnpauseContainerParams{name}}), nullptr);
  EXPECT_EQ(state_of(client, name), "running");

  // A timeout of 0 counts as given, so t=0 is sent and the engine does not wait out its usual
  // grace period for sleep to end.
  EXPECT_EQ(call(client, {ipc::RestartContainerParams{name, 0}}), nullptr);
  EXPECT_EQ(state_of(client, name), "running");
  EXPECT_EQ(call(client, {ipc::StopContainerParams{name, 0}}), nullptr);
  EXPECT_EQ(state_of(client, name), "exited");

  EXPECT_EQ(call(client, {ipc::RenameContainerParams{name, renamed}}), nullptr);
  EXPECT_EQ(state_of(client, renamed), "exited");

  EXPECT_EQ(call(client, {ipc::RemoveContainerParams{renamed, ipc::RemoveContainerOptions{.force = true}}}), nullptr);
  EXPECT_TRUE(listed(client, renamed, true).empty());
}

// The free configuration is read into the engine's creation body first: one
// that does not read is an invalid parameter and nothing is created; one
// that reads is sent with everything it said.
TEST(ContainerOps, CreationReadsTheConfigurationBeforeSending) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client = client_of(engine);
  const std::string name = unique("made");
  Removed cleanup{client, {name}};
  // In order: no object at all, a number as image, a string where Cmd needs a list, and a number
  // as label value.
  const nlohmann::json unreadable[] = {
      5,
      {{"Image", 5}},
      {{"Image", "tidewharf-test:latest"}, {"Cmd", "true"}},
      {{"Image", "tidewharf-test:latest"}, {"Labels", {{"a", 1}}}},
  };
  for (const auto& config : unreadable) {
    for (const bool run : {false, true}) {
      ipc::CreateContainerParams params{{name, std::nullopt}, config};
      try {
        call(client, run ? ContainerCall{CreateAndRunContainerCall{params}} : ContainerCall{CreateContainerCall{params}});
        ADD_FAILURE() << "accepted " << config.dump();
      } catch (const CoreApiError& e) {
        EXPECT_EQ(e.kind(), CoreApiError::Kind::InvalidParam) << e.what();
        // rfind with position 0 can match only at the start, so a result of 0 means the message
        // begins with this prefix.
        EXPECT_EQ(std::string(e.what()).rfind("invalid param: invalid type: ", 0), 0u) << e.what();
      }
    }
    // Runs after both creation calls, so neither may have left a container behind, not even a
    // stopped one.
    EXPECT_TRUE(listed(client, name, true).empty()) << config.dump();
  }
  const auto made = call(client, {CreateContainerCall{{{name, std::nullopt},
                                                       {{"Image", "tidewharf-test:latest"},
                                                        {"Cmd", {"sleep", "300"}},
                                                        {"Labels", {{"tw.test", "yes"}}},
                                                        {"HostConfig", {{"Init", true}}}}}}});
  EXPECT_TRUE(made.contains("Id")) << made;
  const auto inspect = call(client, {ipc::InspectContainerConfigParams{name}});
  EXPECT_EQ(inspect["Config"]["Labels"]["tw.test"], "yes");
  EXPECT_EQ(inspect["HostConfig"]["Init"], true);
  EXPECT_EQ(inspect["Config"]["Cmd"], nlohmann::json({"sleep", "300"}));
}

TEST(ContainerOps, EngineRefusalsAreDockerErrors) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  engine::EngineClient client = client_of(engine);
  const std::string missing = unique("missing");
  const std::string idle = unique("idle");
  Removed cleanup{client, {idle}};
  // Created but not started, so the pause below is refused for the container's state and not for a
  // missing name.
  run_async(engine::create_container_raw(client, idle, std::nullopt,
                                         {{"Image", "tidewharf-test:latest"}, {"Cmd", {"sleep", "300"}}}));
  const ContainerCall refused[] = {
      {ipc::InspectContainerConfigParams{missing}},
      {ipc::StartContainerParams{missing}},
      {ipc::RemoveContainerParams{missing, std::nullopt}},
      {ipc::PauseContainerParams{idle}},  // not running
      {ipc::RenameContainerParams{missing, missing + "-x"}},
  };
  for (const auto& c : refused) {
    try {
      call(client, c);
      // The index is that of the variant alternative, not the position in refused: inspect gives
      // 11 and start gives 2.
      ADD_FAILURE() << "expected a refusal, case " << c.value.index();
    } catch (const CoreApiError& e) {
      EXPECT_EQ(e.kind(), CoreApiError::Kind::Docker) << e.what();
    }
  }
  // A name of ".." would alter the request path, so this must fail as an invalid parameter, unlike
  // the cases above, which carry the Docker kind.
  try {
    call(client, {ipc::StartContainerParams{".."}});
    ADD_FAILURE() << "a path-changing name was sent";
  } catch (const CoreApiError& e) {
    EXPECT_EQ(e.kind(), CoreApiError::Kind::InvalidParam);
  }
}

}  // namespace
}  // namespace tidewharf::core::container
