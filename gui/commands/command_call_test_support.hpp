#pragma once

// The command tests' runtime (testing/command_runtime.hpp, a command called
// through the handler on a runtime thread of its own) and a fixture over the
// test engine.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core/host_resolver/docker_client.hpp"
#include "gui/commands/invoke_handler.hpp"
#include "testing/command_runtime.hpp"
#include "testing/recording_app_handle.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::gui::commands::test_support {

using ::tidewharf::testing::ChannelBook;
using ::tidewharf::testing::CommandAnswer;
using ::tidewharf::testing::CommandRuntime;
using ::tidewharf::testing::PromisedAnswerShell;

// Commands against the test engine, with containers of the test's own that
// go at its end.
class EngineCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = ::tidewharf::testing::test_engine(&why_);
    if (!engine_) GTEST_SKIP() << "test engine unavailable: " << why_;
    runtime_.use_engine(engine_->socket_path);
  }
  void TearDown() override {
    for (const auto& id : created_) {
      ::tidewharf::testing::engine_request(*engine_, "DELETE", "/containers/" + id + "?force=true");
    }
  }

  // A container of the test image running `cmd` (started unless asked
  // not to), under a name of this test's own: (id, name).
  std::pair<std::string, std::string> create_container(const std::vector<std::string>& cmd, bool tty = false,
                                                       bool start = true) {
    const std::string name = "tw-gui-cmd-" + std::to_string(::getpid()) + "-" + std::to_string(created_.size()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto created = ::tidewharf::testing::engine_request(
        *engine_, "POST", "/containers/create?name=" + name,
        nlohmann::json{{"Image", ::tidewharf::testing::kTestImage}, {"Tty", tty}, {"Cmd", cmd}}.dump());
    EXPECT_EQ(created.status, 201) << created.body;
    const std::string id = nlohmann::json::parse(created.body).value("Id", "");
    created_.push_back(id);
    if (start) {
      EXPECT_EQ(::tidewharf::testing::engine_request(*engine_, "POST", "/containers/" + id + "/start").status, 204);
    }
    return {id, name};
  }

  std::string why_;
  std::optional<::tidewharf::testing::TestEngine> engine_;
  std::vector<std::string> created_;
  CommandRuntime runtime_;
};

}  // namespace tidewharf::gui::commands::test_support
