#include "ipc_types/compose.hpp"

#include <gtest/gtest.h>

#include "ipc_types/confirm_body.hpp"
#include "ipc_types/read_cases.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

const std::string options_none =
    R"("projectName":"p","workingDir":null,"configFiles":null,"envFile":null,"profile":null,"progress":null,"dryRun":null)";

TEST(ComposeParams, ReadFlattenedAndPlainRecords) {
  check<ComposeUpParams>({
      {R"({"projectName":"p"})", R"({"detach":null,)" + options_none + "}"},
      {R"({"projectName":"p","detach":null,"service":"s","x":[1]})", R"({"detach":null,)" + options_none + "}"},
      {R"({"projectName":"p","dryRun":false,"detach":true,"workingDir":"/w"})",
       R"({"detach":true,"projectName":"p","workingDir":"/w","configFiles":null,"envFile":null,"profile":null,)"
       R"("progress":null,"dryRun":false})"},
      {R"({"configFiles":1,"detach":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"configFiles":["a.yml"],"envFile":2})", "invalid type: sequence, expected a string"},
      {R"({"workingDir":1})", "invalid type: integer `1`, expected a string"},
      {R"({"projectName":null})", "invalid type: null, expected a string"},
      {"{}", "missing field `projectName`"},
      {R"(["p",null])", "invalid type: sequence, expected struct ComposeUpParams"},
  });
  check<ComposeStopParams>({
      {R"({"projectName":"p","detach":"x"})", R"({"service":null,)" + options_none + "}"},
      {R"({"projectName":"p","service":"web"})", R"({"service":"web",)" + options_none + "}"},
      {R"({"service":1})", "invalid type: integer `1`, expected a string"},
      {"[]", "invalid type: sequence, expected struct ComposeStopParams"},
  });
  check<ComposeStartParams>({{"[]", "invalid type: sequence, expected struct ComposeStartParams"}});
  check<ComposeRestartParams>({{"{}", "missing field `projectName`"}});
  check<ComposePullOptions>({{"7", "invalid type: integer `7`, expected struct ComposePullOptions"}});
  check<ComposeRemoveParams>({
      {R"({"projectName":"p"})", R"({"projectName":"p","removeVolumes":null})"},
      {R"(["p",true])", R"({"projectName":"p","removeVolumes":true})"},
      {R"(["p"])", "invalid length 1, expected struct ComposeRemoveParams with 2 elements"},
      {R"({"projectName":"p","removeVolumes":"no"})", "invalid type: string \"no\", expected a boolean"},
      {"{}", "missing field `projectName`"},
      {"null", "invalid type: null, expected struct ComposeRemoveParams"},
  });
  check<DeployComposeStackParams>({
      {"{}", "missing field `composeContent`"},
      {R"({"composeContent":"c","projectName":"p","envVars":{}})",
       R"({"composeContent":"c","projectName":"p","envVars":{}})"},
      {R"({"composeContent":"c","projectName":"p","envVars":null})", "invalid type: null, expected a map"},
      {R"({"composeContent":"c","projectName":"p","envVars":{"A":1}})", "invalid type: integer `1`, expected a string"},
      {R"(["c","p",{"A":"1"}])", R"({"composeContent":"c","projectName":"p","envVars":{"A":"1"}})"},
      {R"(["c","p"])", "invalid length 2, expected struct DeployComposeStackParams with 3 elements"},
  });
}

// The streamed pull reads its body straight from the request text.
TEST(ComposeParams, PullBodyReadsFromText) {
  const auto body = read_confirm_body_with_path<ComposePullParams>(
      R"({"confirm":false,"params":{"service":"web","projectName":"p","progress":"plain"}})");
  EXPECT_EQ(json::to_text(body.params),
            R"({"service":"web","projectName":"p","workingDir":null,"configFiles":null,"envFile":null,"profile":null,)"
            R"("progress":"plain","dryRun":null})");
  try {
    read_confirm_body_with_path<ComposePullParams>(R"({"params":{"projectName":"p","dryRun":"no"},"confirm":true})");
    ADD_FAILURE() << "read a string dryRun";
  } catch (const json::ReadError& e) {
    EXPECT_EQ(e.message(), "invalid type: string \"no\", expected a boolean");
    EXPECT_EQ(e.path_text().substr(0, 6), "params");
  }
}

}  // namespace
}  // namespace tidewharf::ipc
