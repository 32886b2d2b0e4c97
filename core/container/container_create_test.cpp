#include "core/container/container_create.hpp"

#include <gtest/gtest.h>

#include "core/engine/client.hpp"
#include "core/error/core_api_error.hpp"
#include "testing/async.hpp"
#include "testing/scripted_engine.hpp"

namespace tidewharf::core::container {
namespace {

// A container that stops at once is reported and removed again. The real
// engine cannot show this reliably: a command that exits may still run when
// the start's check looks.
TEST(CreateAndRun, AContainerStoppedAfterItsStartIsRemovedAndReported) {
  struct Case {
    const char* status;
    std::string word;
  } cases[] = {{"exited", "stopped"}, {"created", "created"}, {"restarting", "not running"}};
  for (const auto& c : cases) {
    testing::ScriptedEngine scripted(
        {{"POST /containers/create", {201, R"({"Id":" abc ","Warnings":[]})"}},
         {"POST /containers/abc/start", {204, ""}},
         {"GET /containers/abc/json", {200, std::string(R"({"State":{"Running":false,"Status":")") + c.status + "\"}}"}},
         {"DELETE /containers/abc", {204, ""}}});
    engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
    ipc::CreateContainerParams params;
    params.config = {{"Image", "tidewharf-test:latest"}, {"Cmd", {"true"}}};
    try {
      testing::run_async(create_and_run_container(client, params));
      ADD_FAILURE() << c.status << ": no error";
    } catch (const error::CoreApiError& e) {
      EXPECT_EQ(std::string(e.what()), "container abc is " + c.word + " after start; expected running");
    }
    const auto requests = scripted.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests.back().starts_with("DELETE ") &&
                requests.back().find("/containers/abc?") != std::string::npos)
        << requests.back();
  }
}

}  // namespace
}  // namespace tidewharf::core::container
